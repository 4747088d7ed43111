#ifndef VEKDATA_VEKDATAPROVIDER_H
#define VEKDATA_VEKDATAPROVIDER_H

#include <string>

#include "VEKExport.h"

namespace pugi {
class xml_node;
}

namespace LibVEKData {

// Base of the classes that live in an XML file. Every file has a root element
// named by RootName() with a version attribute.
class VEK_EXPORT CVEKDataProvider {
public:
    CVEKDataProvider();
    virtual ~CVEKDataProvider();

    // 0 on success. On any failure (missing, unreadable, malformed, wrong root
    // or version) returns nonzero, logs one level-2 line naming the file and the
    // reason, and leaves the object exactly as it was.
    int LoadFromFile(const std::string& path);
    // The same, for a caller that tells the user itself: the reason of a
    // failure goes to reason too, and a file that does not exist gives
    // LOAD_MISSING and logs nothing (a fresh machine has not written it yet).
    int LoadFromFile(const std::string& path, std::string& reason);
    // Same rules for a text in memory (the reason names "<string>").
    int LoadFromString(const std::string& xml);
    // Atomic and durable: no half-written file and no temporary file is left
    // even when the process is killed. A replaced file keeps its owner, group
    // and mode; a new one gets 0644. 0 on success. On failure nonzero, a
    // level-2 line, nothing written and the old file intact: SAVE_REFUSED when
    // the content is one the loader would refuse (a control character in a
    // text, a text above 64 MiB, ...), SAVE_DENIED, SAVE_READ_ONLY or
    // SAVE_FULL when the file system said so, -1 for any other write failure.
    int Save2File(const std::string& path);
    // Exactly the bytes Save2File writes. Returns 0.
    int Save2String(std::string& xml);

    static const int FORMAT_VERSION = 1;
    static constexpr int SAVE_REFUSED = -2;
    static constexpr int SAVE_DENIED = -3;
    static constexpr int SAVE_READ_ONLY = -4;
    static constexpr int SAVE_FULL = -5;
    static constexpr int LOAD_MISSING = -6;

protected:
    virtual const char* RootName() const = 0;
    // Parse the root into a new state; commit it only when everything parsed.
    // Return false with reason set when the content is not acceptable.
    virtual bool LoadFromNode(const pugi::xml_node& root, std::string& reason) = 0;
    virtual void SaveToNode(pugi::xml_node& root) const = 0;
    // Whether LoadFromNode would accept what SaveToNode writes; false with
    // reason set when not. The base accepts everything.
    virtual bool CheckBeforeSave(std::string& reason) const;
    // While LoadFromNode runs: the path being read, or "<string>". For lines
    // about parts of the content that are left out while the rest loads.
    static const std::string& LoadOrigin();

private:
    int LoadFromBuffer(const char* data, size_t size, const std::string& origin);
    int LoadFromPath(const std::string& path, std::string* reasonOut);
};

} // namespace LibVEKData

#endif
