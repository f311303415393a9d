// The class lookup over any texts as the class store's values: the name asked for, the CLSID a
// ProgID names, the server path and the threading model. Whatever they are, only an identifier
// in its one form and an absolute path of a regular file (or of nothing, left to the loader)
// come out, and nothing crashes.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/com/Activation.h"
#include "platform/ui/com/Guid.h"

namespace {

namespace com = platform::ui::com;

class FuzzStore : public com::ClassStore {
public:
    std::map<std::pair<std::string, std::string>, std::string> texts;
    std::optional<std::string> text(const std::string& key, const std::string& value) const override
    {
        auto found = texts.find({key, value});
        if (found == texts.end())
            return std::nullopt;
        return found->second;
    }
};

// Fields separated by a zero byte.
std::vector<std::string> fields(const uint8_t* data, size_t size)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < 4)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    out.resize(4);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto f = fields(data, size);
    const std::string& name = f[0];
    FuzzStore store;
    // The ProgID's CLSID as given, and the server under that text and under its canonical form.
    store.texts[{name + "\\CLSID", ""}] = f[1];
    store.texts[{"CLSID\\" + f[1] + "\\InprocServer32", ""}] = f[2];
    if (auto canonical = com::canonicalGuid(f[1]))
        store.texts[{"CLSID\\" + *canonical + "\\InprocServer32", ""}] = f[2];
    if (auto canonical = com::canonicalGuid(name))
        store.texts[{"CLSID\\" + *canonical + "\\InprocServer32", ""}] = f[2];
    store.texts[{"CLSID\\" + f[1] + "\\InprocServer32", "ThreadingModel"}] = f[3];

    auto found = com::findServer(name, store);
    if (!found) {
        if (found.code() != com::kClassNotRegistered)
            std::abort();
        return 0;
    }
    if (com::canonicalGuid(found->clsid) != found->clsid)
        std::abort();
    const std::string& path = found->libraryPath;
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        std::abort();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        std::abort();
    return 0;
}
