// Until the batch engine arrives, the command-line tool turns one file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/errors.h"
#include "imaging/rotate.h"

namespace {

const char kUsage[] =
    "Usage: tolvenor-cli SOURCE DESTINATION DEGREES [QUALITY]\n"
    "Turns one JPEG file clockwise by DEGREES and writes it as a baseline JPEG\n"
    "at QUALITY (0-100, default 90).\n";

class StderrBox : public tolvenor::IInformationBox {
public:
    void ShowInformation(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 4 || argc > 5) {
        std::fputs(kUsage, stderr);
        return 64;
    }
    const int degrees = std::atoi(argv[3]);
    const bool compress = argc == 5;
    const int quality = compress ? std::atoi(argv[4]) : 90;
    StderrBox box;
    try {
        return tolvenor::Rotate(argv[1], argv[2], -degrees, compress, quality, box) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
