/*
 * Streams a search result as XML: the constructor opens the root element and writes its version,
 * each Program call appends one record, and Finish must come last because it closes the root
 * before the buffer is flushed.
 */
#include "data/SearchResultText.h"

#include <utility>

#include <vekdata/VEKDataProvider.h>

#include "data/XmlSupport.h"

namespace LibVEKData {
namespace detail {

SearchResultWriter::SearchResultWriter(int fd) : m_Out(fd)
{
    m_Out.Declaration();
    m_Out.Start("SearchResult");
    m_Out.Attribute("version", CVEKDataProvider::FORMAT_VERSION);
}

void SearchResultWriter::Program(const std::string& name, const std::string& path, const std::string& icon, int enable,
                                 bool checked)
{
    ++m_Programs;
    // m_Programs is raised before the check, so the first record is reported as "program 1". Once
    // m_Refusal is set, later records skip the check and the first reason stands.
    if (!checked && m_Refusal.empty()) {
        const std::pair<const char*, const std::string*> texts[] = {{"name", &name}, {"path", &path}, {"icon", &icon}};
        for (const auto& text : texts) {
            const std::string fault = TextFault(*text.second);
            if (!fault.empty()) {
                m_Refusal = "program " + std::to_string(m_Programs) + ": attribute \"" + text.first + "\" " + fault;
                m_Out.StopWriting(); // the file is not to be saved: only its size still matters
                break;
            }
        }
    }
    m_Out.Start("Program");
    m_Out.Attribute("name", name);
    m_Out.Attribute("path", path);
    m_Out.Attribute("icon", icon);
    m_Out.Attribute("enable", enable);
    m_Out.End();
}

bool SearchResultWriter::Finish()
{
    m_Out.End();
    return m_Out.Finish();
}

} // namespace detail
} // namespace LibVEKData
