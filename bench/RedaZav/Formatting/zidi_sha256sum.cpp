// Prints "<digest>  <path>" for each file, like sha256sum, using ZidiChecksum.
#include "RedaZav/Formatting/ZidiChecksum.h"

#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // Decoded only to open the file; the output prints argv[i] itself, so the name keeps its
        // original bytes.
        const QString path = QFile::decodeName(argv[i]);
        const auto digest = ZidiChecksum::sha256(path);
        if (digest) {
            std::printf("%s  %s\n", qPrintable(digest.value()), argv[i]);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(digest.error().description(ZidiLanguage(ZidiLanguage::en))));
            // One failing file does not stop the others, but the exit status remembers it.
            status = 1;
        }
    }
    return status;
}
