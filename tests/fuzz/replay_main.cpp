// A fuzz target's entry point outside libFuzzer: each file named, and each file in a folder named,
// goes once through LLVMFuzzerTestOneInput, so that the committed seeds run in the ordinary tests
// (a broken rule aborts, as it does under libFuzzer).
//
// Usage: <target>_replay FILE_OR_FOLDER...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData);
// Only some targets set up their run; libFuzzer calls it when it is there, and so does this.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* pArgc, char*** pArgv);

namespace {

// The files named, a folder's files in the order of their names.
bool ListInputs(int argc, char** argv, std::vector<std::filesystem::path>* pFiles) {
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            pFiles->push_back(path);
            continue;
        }
        std::vector<std::filesystem::path> folder;
        for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
            if (entry.is_regular_file(error)) folder.push_back(entry.path());
        }
        if (error) {
            std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], error.message().c_str());
            return false;
        }
        std::sort(folder.begin(), folder.end());
        pFiles->insert(pFiles->end(), folder.begin(), folder.end());
    }
    return true;
}

// The input in a heap block of exactly its size, so that a read past its end is caught.
bool Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    const std::unique_ptr<uint8_t[]> pData(new (std::nothrow) uint8_t[bytes.size()]);
    if (pData == nullptr) {
        std::fprintf(stderr, "replay: no memory for %s\n", file.c_str());
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), pData.get());
    std::printf("replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(pData.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    if (!ListInputs(argc, argv, &files)) return 1;
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER... (no input found)\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& file : files) {
        if (!Replay(file)) return 1;
    }
    std::printf("replay: %zu inputs, no rule broken\n", files.size());
    return 0;
}
