// The other side of the cross-process product-log test: appends numbered entries.
//   api_productlog_probe <log file> <tag> <count> [size limit]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/productlog/ProductLog.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <log file> <tag> <count> [size limit]\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[3]);
    const uint64_t limit = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : api::productlog::kSizeLimit;
    api::productlog::LogFile file(argv[1], limit);
    for (int i = 0; i < count; ++i) {
        if (!file.append(std::string(argv[2]) + " " + std::to_string(i)).ok())
            return 1;
    }
    return 0;
}
