// A program of its own that reads wagon numbers with the installed library: a strip
// capture with the window's base, then the camera frames of one wagon with the frame
// reader's base, fused into the wagon's number.
#include <iostream>
#include <string>
#include <vector>

#include <railnum/railnum.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: railnum_consumer DATA_DIR FRAME...\n";
        return 1;
    }
    const std::string data = argv[1];  // share/railnum of the installation
    try {
        const railnum::Base base(data + "/baza.dat");
        const railnum::Recognition strip = railnum::Recognize(base, data + "/cap001.bmp", {1, "66730565"});
        std::cout << "cap001.bmp: " << strip.text << (strip.matchesExpected.value() ? " OK" : " ERROR")
                  << (strip.checkDigit == railnum::CheckDigit::Holds ? ", check digit holds" : "") << '\n';

        std::vector<std::string> frameBaseFiles;
        for (const std::string& name : railnum::DefaultFrameBaseNames())
            frameBaseFiles.push_back(data + "/" + name);
        const railnum::FrameBases frameBases(frameBaseFiles);
        std::vector<railnum::FrameRead> frames;
        for (int k = 2; k < argc; ++k) {
            frames.push_back(railnum::ReadFrame(frameBases, argv[k]));
            const railnum::FrameRead& frame = frames.back();
            std::cout << argv[k] << ": " << (frame.found ? frame.number : "none");
            if (frame.found && frame.box)
                std::cout << " at " << frame.box->x << ',' << frame.box->y << ' ' << frame.box->width << 'x'
                          << frame.box->height;
            std::cout << '\n';
        }
        const railnum::Wagon wagon = railnum::FuseWagon(frames);
        std::cout << "wagon: " << wagon.number.value_or("none") << ", " << wagon.framesAgreeing << " of "
                  << wagon.frames << " frames agree\n";
    } catch (const railnum::Error& error) {
        std::cerr << "railnum_consumer: " << error.what() << '\n';
        return 1;
    }
}
