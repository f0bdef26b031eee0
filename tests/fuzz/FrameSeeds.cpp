// Writes the frame target's seeds that no shipped file gives: progressive JPEG files
// that repeat a scan, 2,000 copies of a few bytes each costing a pass over a
// megapixel. A decoder that takes them whole does some thousand times the work their
// size and frame allow, which the target reports; one that refuses them in time does
// not. Seeds of their kind let the fuzzer mutate towards the next such bomb.
//   frame_seeds FOLDER

#include <cstdio>
#include <string>
#include <vector>

#include "JpegScanBomb.h"

namespace {

bool Write(const std::string& fileName, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    constexpr int Side = 1024;
    constexpr int Copies = 2000;
    // libjpeg's simple progression for grey ends with a refinement of every AC
    // coefficient (its sixth scan), which does not fit the progression once repeated;
    // a first scan at full precision does.
    const bool written =
        Write(folder + "/jpeg-refinement-repeated.jpg",
              WithScanRepeated(FlatProgressiveJpeg(Side, Side, {}), 5, Copies)) &&
        Write(folder + "/jpeg-first-scan-repeated.jpg",
              WithScanRepeated(FlatProgressiveJpeg(Side, Side, DcThenFullAcScans()), 1, Copies));
    if (!written) {
        std::perror(folder.c_str());
        return 1;
    }
    return 0;
}
