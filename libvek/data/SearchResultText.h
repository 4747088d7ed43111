#ifndef LIBVEK_DATA_SEARCHRESULTTEXT_H
#define LIBVEK_DATA_SEARCHRESULTTEXT_H

// The search-result file's text written record by record as it is made:
// byte for byte what CSearchResultData::Save2File writes for the same list,
// without the document or the whole text in memory first.

#include <cstddef>
#include <string>

#include "XmlText.h" // beside this file: also reached from outside libvek

namespace LibVEKData {
namespace detail {

class SearchResultWriter {
public:
    // The text goes to fd through a buffer; with fd -1 it is only counted.
    explicit SearchResultWriter(int fd);
    SearchResultWriter(const SearchResultWriter&) = delete;
    SearchResultWriter& operator=(const SearchResultWriter&) = delete;

    // One <Program>. Every record is counted in Size(); the first whose texts
    // cannot be stored (a TextFault) ends the writing, with Refusal() worded
    // as a save gives it ("program 3: attribute ...").
    // checked: the caller has made sure the texts have no TextFault (as the
    // walk does for every record it keeps), so they are not looked at again.
    void Program(const std::string& name, const std::string& path, const std::string& icon, int enable,
                 bool checked = false);
    // The text past limit bytes is only counted, not written.
    void SetLimit(std::size_t limit) { m_Out.SetLimit(limit); }

    // Closes the text and writes what is buffered. False with errno set when
    // a write failed (then or before).
    bool Finish();

    std::size_t Size() const { return m_Out.Size(); }
    const std::string& Refusal() const { return m_Refusal; }

private:
    XmlTextWriter m_Out;
    std::size_t m_Programs = 0;
    std::string m_Refusal;
};

} // namespace detail
} // namespace LibVEKData

#endif
