// formc: compiles a text form description to the binary component stream,
// and dumps any binary stream back to text.
//
//   formc compile <in.form> <out.bin>
//   formc dump <in.bin>            (text on standard output)

#include "FormText.h"
#include "Streaming.h"
#include "SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception(std::string("cannot open ") + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) throw Exception(std::string("cannot read ") + path + ": " + std::strerror(errno));
    return data;
}

// The data reaches the file only when it is closed, so a full disk shows up
// at the close, not at the write.
void WriteFile(const char* path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw Exception(std::string("cannot create ") + path + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    out.close();
    if (!out) throw Exception(std::string("cannot write ") + path + ": " + std::strerror(errno));
}

void WriteStdout(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw Exception(std::string("cannot write standard output: ") + std::strerror(errno));
}

std::vector<std::uint8_t> Compile(const std::vector<std::uint8_t>& text) {
    TComponentImage root = ParseFormText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    std::vector<std::uint8_t> stream = TWriter::WriteImage(root);
    // The parser refuses what the reader would; should the two ever part,
    // the build stops here rather than the program at start-up.
    try {
        TReader::ReadImage(stream);
    } catch (const EReadError& e) {
        throw Exception(std::string("the stream compiled from it would be refused: ") + e.what());
    }
    return stream;
}

int Usage() {
    std::fputs("usage: formc compile <in.form> <out.bin>\n       formc dump <in.bin>\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string command = argv[1];
    try {
        if (command == "compile" && argc == 4) {
            WriteFile(argv[3], Compile(ReadFile(argv[2])));
            return 0;
        }
        if (command == "dump" && argc == 3) {
            WriteStdout(PrintFormText(TReader::ReadImage(ReadFile(argv[2]))));
            return 0;
        }
        return Usage();
    } catch (const EFormSyntax& e) {
        std::fprintf(stderr, "formc: %s:%d:%d: %s\n", argv[2], e.Line(), e.Column(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "formc: %s: %s\n", argv[2], e.what());
        return 1;
    }
}
