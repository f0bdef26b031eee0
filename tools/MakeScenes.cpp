// make_scenes: writes frames of freight wagon sides passing a track-side camera, several
// per wagon, as PNG or JPEG files (in one folder, or a folder per wagon) or one after
// another into an MJPG video, with the truth beside them: for each frame where the
// number's ink is, how much of it the frame shows and under which conditions. Some
// wagons may be photographed standing instead, as phones and yard cameras take them,
// and some may carry no eight-digit number. The same seed and options give the same
// files byte for byte.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/OutputFile.h"
#include "scenes/SceneFile.h"
#include "scenes/SceneRenderer.h"
#include "training/WorkerPool.h"

namespace {

namespace fs = std::filesystem;

// "640x480" as a frame size; false for anything else.
bool ParseSize(const std::string& text, TFrameSize& size)
{
    // The separator is read with get, which skips no blanks, so "640 x480" fails. A number too
    // large for int fails the extraction, and the peek at the end refuses trailing text such as
    // "640x480p". Zero sizes pass here, as only the form is checked.
    std::istringstream in(text);
    char x = 0;
    int width = 0, height = 0;
    if (!(in >> width) || !in.get(x) || (x != 'x' && x != 'X') || !(in >> height) || in.peek() != EOF)
        return false;
    // Reached only when the whole text matched, so a refused text leaves the caller's size as it
    // was.
    size = {width, height};
    return true;
}

// --size: one size, or a range "WxH-WxH" of camera sizes.
CLI::Validator SizeRange()
{
    return CLI::Validator(
        [](std::string& text) {
            // The sizes parsed here are thrown away; main parses the accepted text again into the
            // options.
            TFrameSize low, high;
            // The first dash splits the range, so a minus sign cannot slip through: "640x-480"
            // becomes "640x" and "480", and the first half fails to parse.
            const std::size_t dash = text.find('-');
            const bool valid = dash == std::string::npos
                                   ? ParseSize(text, low)
                                   : ParseSize(text.substr(0, dash), low) && ParseSize(text.substr(dash + 1), high);
            // An empty string tells CLI11 that the value is good; other text becomes the error
            // message.
            return valid ? std::string() : "not WxH or WxH-WxH: " + text;
        },
        "WxH|WxH-WxH");
}

// Fills with zeros on the left and never shortens: 7 with 4 digits gives "0007", 12345 with 4
// digits stays "12345".
std::string Padded(std::uint64_t value, int digits)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, digits - text.size(), '0');
    return text;
}

// Works on its own copy, byte by byte. The cast to unsigned char is needed because std::tolower is
// undefined for negative values, which a plain char may hold for bytes above 127.
std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A fixed number of decimals keeps the truth file's columns uniform: 0.456 with 2 decimals gives
// "0.46". snprintf cuts the text at the buffer's size instead of writing past it.
std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The names stand in the order in which TruthLine writes the values, so a column added or moved
// here must be added or moved there too. There is no line end, because the photo columns may still
// follow.
const char* TruthHeader =
    "wagon,frame,file,number,visible,x,y,width,height,font,polarity,digit_height,kind,frame_width,frame_height,"
    "colour,contrast,weathering,motion_blur,defocus,noise,tilt,keystone,light_gradient,shadow,shadow_across_number,"
    "jpeg_quality,digits_in_frame";
// Where a run has photos or sides without the wagon's number, how each picture was taken
// and what it shows instead.
const char* PhotoTruthHeader = ",shot,yaw,pitch,field_of_view,barrel,photo_x,photo_y,photo_width,photo_height,stamp";

// Decides the extra columns for the header and for the lines alike. It looks at the options of the
// run and not at the single wagon, so wagons that are not photos fill these columns too and each
// line has as many fields as the header.
bool WithPhotoTruth(const TSceneOptions& options)
{
    return options.PhotoShare > 0 || options.NoNumberShare > 0;
}

// Both writers of truth, for files and for video, start with this line, and the line end is added
// here after the optional columns.
std::string TruthHeaderOf(const TSceneOptions& options)
{
    return std::string(TruthHeader) + (WithPhotoTruth(options) ? PhotoTruthHeader : "") + "\n";
}

// Builds one CSV line. The caller gives the wagon already counted from 1, whereas the frame in the
// truth counts from 0 and is raised by one here. photoTruth must be the WithPhotoTruth of the same
// options that made the header.
std::string TruthLine(std::uint64_t wagon, const std::string& file, const TWagonScene& scene, const TSceneFrame& frame,
                      bool photoTruth)
{
    const TCamera& camera = scene.Camera;
    const TFrameTruth& truth = frame.Truth;
    const cv::Rect& box = truth.NumberBox;
    std::ostringstream line;
    // The order is that of TruthHeader. The frame's width and height come from the rendered
    // picture itself, not from the scene's size, which is written further down as the photo's
    // size.
    line << wagon << ',' << truth.Frame + 1 << ',' << file << ',' << scene.Number << ',' << ToString(truth.Visibility)
         << ',' << box.x << ',' << box.y << ',' << box.width << ',' << box.height << ',' << SceneFonts()[scene.Font].Name
         << ',' << ToString(PolarityOf(scene)) << ',' << scene.DigitHeight << ',' << ToString(scene.Kind) << ','
         << frame.Image.cols << ',' << frame.Image.rows << ',' << (scene.Colour ? "colour" : "grey") << ','
         << Fixed(ContrastOf(scene), 1) << ',' << Fixed(scene.Weathering, 2) << ',' << Fixed(camera.MotionBlur, 2) << ','
         << Fixed(camera.Defocus, 2) << ',' << Fixed(camera.Noise, 2) << ',' << Fixed(camera.Tilt, 2) << ','
         << Fixed(camera.Keystone, 3) << ',' << Fixed(camera.LightGradient, 2) << ',' << Fixed(camera.Shadow, 2) << ','
         << (truth.ShadowAcrossNumber ? 1 : 0) << ',' << camera.JpegQuality << ',' << truth.DigitsInFrame;
    if (photoTruth) {
        const TPhoto& photo = scene.Photo;
        // The order is that of PhotoTruthHeader. The leading comma continues the line above, which
        // ends without one.
        line << ',' << ShotOf(scene) << ',' << Fixed(photo.Yaw, 1) << ',' << Fixed(photo.Pitch, 1) << ','
             << Fixed(photo.FieldOfView, 1) << ',' << Fixed(photo.Barrel, 3) << ',' << truth.InPhoto.x << ','
             << truth.InPhoto.y << ',' << scene.Size.Width << ',' << scene.Size.Height << ',' << scene.Stamp;
    }
    line << '\n';
    return line.str();
}

// The camera sizes, listed for --help.
std::string SizeList()
{
    // The separator goes before each size except the first, so the list has no comma at its end.
    std::string list;
    for (const TFrameSize size : CameraFrameSizes())
        list += (list.empty() ? "" : ", ") + std::to_string(size.Width) + "x" + std::to_string(size.Height);
    return list;
}

// What the writing functions need to know of a run. main fills it before any thread starts and the
// functions take it as const, so the workers read it together without a lock.
struct TRun {
    TSceneOptions Options;
    std::uint64_t Seed = 1;
    std::uint64_t Wagons = 0;
    // Set by main only when frame files are written; WriteVideo gets its path as an argument
    // instead.
    fs::path Folder;
    bool FolderPerWagon = false;  // OUT/wNNNN/fNN.png instead of OUT/wNNNN_fNN.png
};

// Renders and writes the wagon's frames; returns its lines of the truth.
std::string WriteWagon(TSceneRenderer& renderer, const TRun& run, std::uint64_t wagon)
{
    // The scene is made once per wagon and each of its frames is rendered from it, so the frames
    // share one number, camera and set of conditions.
    const TWagonScene scene = renderer.Wagon(run.Seed, wagon);
    // The widths grow with the run: up to 9999 wagons give w0001, 12345 wagons give w00001. Frames
    // have at least two digits and get three from 100 frames on, counted on this wagon's own
    // scene.
    const int wagonDigits = std::max<int>(4, static_cast<int>(std::to_string(run.Wagons).size()));
    const int frameDigits = std::max<int>(2, static_cast<int>(std::to_string(scene.Frames).size()));
    const std::string wagonName = "w" + Padded(wagon, wagonDigits);
    if (run.FolderPerWagon) {
        // The overload with an error code lets the message name the folder. A folder that already
        // exists is no error, so a run can be repeated into the same place.
        std::error_code fault;
        fs::create_directories(run.Folder / wagonName, fault);
        if (fault)
            throw std::runtime_error("cannot make the folder " + (run.Folder / wagonName).string() + ": " +
                                     fault.message());
    }
    std::string truth;
    for (int frame = 0; frame < scene.Frames; ++frame) {
        const TSceneFrame rendered = renderer.Render(scene, frame);
        // This path is relative to run.Folder and goes into the truth as it stands, with a forward
        // slash when each wagon has a folder. The extension follows the wagon's camera, so with
        // mixed formats it can differ between wagons.
        const std::string file = wagonName + (run.FolderPerWagon ? "/f" : "_f") + Padded(frame + 1, frameDigits) +
                                 SceneFileExtension(scene.Camera);
        const std::vector<std::uint8_t> bytes = EncodeSceneFrame(scene.Camera, rendered.Image);
        // The string serves as a byte container here: built from a pair of iterators, it keeps
        // zero bytes, which a construction from a C string would end at.
        WriteOutputFile((run.Folder / file).string(), std::string(bytes.begin(), bytes.end()));
        truth += TruthLine(wagon, file, scene, rendered, WithPhotoTruth(run.Options));
    }
    return truth;
}

// Calls work(renderer, i) for wagons i = first..first+count-1 on `jobs` threads, each
// with its own renderer (a renderer is for one thread at a time). Throws the first
// failure once every thread has stopped.
void ForEachWagon(const TRun& run, unsigned jobs, std::uint64_t first, std::uint64_t count,
                  const std::function<void(TSceneRenderer&, std::uint64_t)>& work)
{
    // No more threads than wagons are asked for, since further ones would have nothing to do.
    TWorkerPool pool(static_cast<unsigned>(std::min<std::uint64_t>(jobs, count)));
    // One slot for each worker, empty at first: a renderer is built only when its worker takes a
    // first wagon, and is then kept for the worker's later wagons.
    std::vector<std::optional<TSceneRenderer>> renderers(pool.Size());
    pool.ForEach(count, [&](std::size_t k, unsigned worker) {
        // A worker touches only the slot of its own index, so no lock is needed. Sharing a slot
        // would put one renderer on two threads.
        if (!renderers[worker])
            renderers[worker].emplace(run.Options);
        // k counts from 0 within this call; adding `first` turns it into the index over the whole
        // run, which is what a batch of WriteVideo needs.
        work(*renderers[worker], first + k);
    });
}

// Wagons 1..run.Wagons; the truth comes out in wagon order whatever the threads.
std::string WriteWagons(const TRun& run, unsigned jobs)
{
    // Sized before the threads start, so each wagon writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> truth(run.Wagons);
    // The index counts from 0 for the vector, while the wagon's number in names, truth and
    // rendering counts from 1, hence i + 1.
    ForEachWagon(run, jobs, 0, run.Wagons,
                 [&](TSceneRenderer& renderer, std::uint64_t i) { truth[i] = WriteWagon(renderer, run, i + 1); });
    std::string all = TruthHeaderOf(run.Options);
    for (const std::string& lines : truth)
        all += lines;
    return all;
}

// The video's JPEG quality: the frames of a short test video stay small.
constexpr int VideoQuality = 75;
// Only sets the playing speed stored in the video; the number of frames does not depend on it.
constexpr double VideoFramesPerSecond = 25;

// The truth of a video beside it: wagons.avi's is wagons.truth.csv.
fs::path VideoTruthFile(const fs::path& video)
{
    // Only the last extension is replaced, on a copy, so the folder and the rest of the name stay:
    // out/wagons.avi gives out/wagons.truth.csv.
    return fs::path(video).replace_extension(".truth.csv");
}

// Every wagon's frames one after another in an MJPG video (OpenCV's own writer, the
// same bytes on every machine), all of one size; returns the truth, whose file column
// names each frame VIDEO#N, N counted from 1 over the whole video. Wagons are rendered
// on `jobs` threads, as many at a time, and written in order.
std::string WriteVideo(const TRun& run, unsigned jobs, const fs::path& video)
{
    // The smallest size stands for all, because main refuses a video unless the smallest and
    // largest sizes are equal.
    const TFrameSize size = run.Options.MinSize;
    // The frames go to wagons.partial.avi first, so a failed run leaves an earlier wagons.avi
    // untouched. The name keeps its .avi ending, and it lies in the same folder, so the rename at
    // the end does not cross file systems.
    const fs::path partial = fs::path(video).replace_extension(".partial" + video.extension().string());
    cv::VideoWriter writer;
    // The last argument declares colour frames, which is why grey pictures are turned into three
    // channels before they are written.
    writer.open(partial.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                VideoFramesPerSecond, cv::Size(size.Width, size.Height), true);
    if (!writer.isOpened())
        throw std::runtime_error("cannot write the video " + partial.string() + " (an MJPG .avi file)");
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, VideoQuality);
    std::string truth = TruthHeaderOf(run.Options);
    std::size_t written = 0;
    try {
        // Works in batches so that only one batch of rendered pictures is in memory: 20 wagons
        // with 8 jobs go as 0..7, 8..15 and 16..19. jobs must be at least 1, or the loop would not
        // advance; main sees to that.
        for (std::uint64_t first = 0; first < run.Wagons; first += jobs) {
            const std::uint64_t count = std::min<std::uint64_t>(jobs, run.Wagons - first);
            struct TRendered {
                TWagonScene Scene;
                std::vector<TSceneFrame> Frames;
            };
            std::vector<TRendered> wagons(count);
            ForEachWagon(run, jobs, first, count, [&](TSceneRenderer& renderer, std::uint64_t i) {
                // i runs over the whole video, the vector only over this batch: with first = 8,
                // wagon index 10 lands in element 2. Each element belongs to one worker call, so
                // no lock is needed.
                TRendered& wagon = wagons[i - first];
                wagon.Scene = renderer.Wagon(run.Seed, i + 1);
                for (int frame = 0; frame < wagon.Scene.Frames; ++frame)
                    wagon.Frames.push_back(renderer.Render(wagon.Scene, frame));
            });
            // Back on one thread: the writer and the frame counter are used only here, in wagon
            // order, so the thread timing cannot change the order of the video or of its truth.
            for (std::uint64_t k = 0; k < count; ++k)
                for (const TSceneFrame& frame : wagons[k].Frames) {
                    // Copying a cv::Mat shares the pixels. For a grey picture cvtColor needs
                    // another type and so allocates a new buffer, leaving the rendered frame as it
                    // was. The truth line below still reads the original picture.
                    cv::Mat colour = frame.Image;
                    if (colour.channels() == 1)
                        cv::cvtColor(frame.Image, colour, cv::COLOR_GRAY2BGR);
                    writer.write(colour);
                    // The counter is raised before use and is not reset between wagons. If wagon 1
                    // has 6 frames, the first frame of wagon 2 is wagons.avi#7, though its frame
                    // column says 1.
                    truth += TruthLine(first + k + 1, video.filename().string() + "#" + std::to_string(++written),
                                       wagons[k].Scene, frame, WithPhotoTruth(run.Options));
                }
        }
        // The writer must be closed before the rename, as closing completes the file. Only then
        // does the video get its final name, replacing an older one.
        writer.release();
        fs::rename(partial, video);
    } catch (...) {
        // Closed first, because some systems refuse to delete an open file. The removal takes an
        // error code so that its own failure cannot replace the exception being handled, which is
        // then passed on.
        writer.release();
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
    return truth;
}

} // namespace

// Runs in three stages: parse the command line, turn its texts into scene options and check them
// together, then write either a video or files. The first two write nothing to disk, so a bad
// option leaves the output as it was.
int main(int argc, char** argv)
{
    CLI::App app("Writes frames of freight wagon sides passing a track-side camera, with the truth of each "
                 "(where the number is, how much of it shows, the conditions) in OUT/truth.csv.",
                 "make_scenes");
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("make_scenes: ") + error.what() + "\nRun with --help for more information.\n";
    });
    app.footer("Files are named wNNNN_fNN.png or .jpg (wNNNN/fNN.png with --folder-per-wagon), wagons and frames "
               "counted from 1; --video writes the frames into one video instead, with its truth in VIDEO.truth.csv, "
               "whose file column names a frame VIDEO#N. The truth has a line a frame: the number (eight digits; "
               "with --no-number-share another railway's seven or eleven, or none); visible (whole, partial or none: "
               "none where the side has no eight-digit number); x, y, width, height, the box of the number's ink "
               "in the frame, reaching outside it when the frame shows part of the number; and the conditions. "
               "With --photo-share or --no-number-share it has more columns: shot (track-side, square-on, "
               "perspective, fisheye or tight crop), yaw, pitch, field_of_view, barrel; photo_x, photo_y, "
               "photo_width, photo_height, where the picture lies in the photo it is cut from, and the photo's "
               "size; the stamp burned into the picture.\n"
               "Exit status: 0 done; 1 a bad option, a missing font or a file that cannot be written.");
    TRun run;
    // An alias into the run, so options bound to it below land directly in what the workers later
    // read.
    TSceneOptions& options = run.Options;
    std::string folder = "scenes";
    std::string format = "mixed", colour = "mixed", polarity = "both";
    std::string size = "320x240-1920x1080";
    std::vector<std::string> fontNames;
    std::string video;
    // hardware_concurrency may return 0 when the count is unknown, and at least one thread is
    // needed.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    app.add_option("--seed", run.Seed, "Seed of every random choice")->capture_default_str();
    app.add_option("--wagons", run.Wagons, "Number of wagons")->required()->check(CLI::Range(1, 100000));
    app.add_option("--frames-per-wagon", options.FramesPerWagon, "Frames the wagon takes to pass the camera")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--out", folder, "Output folder (made if missing)")->capture_default_str();
    app.add_option("--format", format, "png, jpg (JPEG of a quality chosen per wagon, 35..95) or mixed per wagon")
        ->check(CLI::IsMember({"png", "jpg", "mixed"}))
        ->capture_default_str();
    app.add_option("--colour", colour, "grey, colour or mixed per wagon")
        ->check(CLI::IsMember({"grey", "colour", "mixed"}))
        ->capture_default_str();
    app.add_option("--size", size,
                   "Frame size WxH, or a range WxH-WxH from which each wagon takes a camera size (" + SizeList() +
                       "); up to 3840x2160")
        ->check(SizeRange())
        ->capture_default_str();
    app.add_option("--polarity", polarity, "light (light paint on a dark body), dark (dark paint on a light body) or both")
        ->check(CLI::IsMember({"light", "dark", "both"}))
        ->capture_default_str();
    app.add_option("--min-height", options.MinDigitHeight, "Smallest digit height, pixels (8..300)")->capture_default_str();
    app.add_option("--max-height", options.MaxDigitHeight,
                   "Largest digit height, pixels (8..300; a photo's digits are as high as its picture takes)")
        ->capture_default_str();
    app.add_option("--fonts", fontNames, "Faces to stencil the numbers in (default: all of " + SceneFontNames() + ")")
        ->delimiter(',');
    app.add_option("--stencil-share", options.StencilShare,
                   "Share of wagons whose number is stencilled: its digits broken by bridges joining each counter "
                   "to the outside, some by thin bands across them too")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--split-share", options.SplitShare,
                   "Share of wagons whose number is split 4 + 4 by a gap 0.3 to 2 digit heights wider, often with a "
                   "rib or a door's edge in it")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--photo-share", options.PhotoShare,
                   "Share of wagons photographed standing, one picture each, as phones and yard cameras take them: "
                   "square on, in perspective (turned up to 35 degrees), through a fisheye, or cropped tight round "
                   "the number; give --size a range up to 3840x2160 and --max-height up to 300 for phone photos")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--no-number-share", options.NoNumberShare,
                   "Share of wagons whose side carries another railway's seven- or eleven-digit number, or no number "
                   "and only the other markings, with a date and time stamped on the picture")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--jobs", jobs, "Threads (default: every core)")->check(CLI::Range(1, 256));
    CLI::Option* videoOption =
        app.add_option("--video", video,
                       "Write every wagon's frames, in order, into this MJPG video (.avi) instead of frame files; "
                       "--size must be one size")
            ->type_name("FILE");
    // CLI11 refuses the two options together, since a video has no folders to divide.
    app.add_flag("--folder-per-wagon", run.FolderPerWagon, "Write each wagon's frames into a folder of its own")
        ->excludes(videoOption);
    try {
        // parse is called directly instead of through CLI11_PARSE, because CLI11 has a different
        // exit code for each kind of error. Help also arrives here as an exception, but with code
        // 0; everything else becomes 1, as the footer promises.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 1;
    }

    try {
        // Without a dash the position is npos, and substr then takes the whole text. SizeRange has
        // already accepted a size given by the user, so the results of ParseSize are not looked at
        // again.
        const std::size_t dash = size.find('-');
        ParseSize(size.substr(0, dash), options.MinSize);
        // A single size means a range of one: 640x480 sets both ends, and only a text with a dash
        // then changes the upper one.
        options.MaxSize = options.MinSize;
        if (dash != std::string::npos)
            ParseSize(size.substr(dash + 1), options.MaxSize);
        // IsMember has limited the texts, so the last branch of each of these choices can only be
        // "mixed" or "both".
        options.Format = format == "png" ? TFormatChoice::Png : format == "jpg" ? TFormatChoice::Jpeg : TFormatChoice::Both;
        options.Colour = colour == "grey" ? TColourChoice::Grey : colour == "colour" ? TColourChoice::Colour : TColourChoice::Both;
        options.Polarity = polarity == "light"  ? TPolarityChoice::LightOnDark
                           : polarity == "dark" ? TPolarityChoice::DarkOnLight
                                                : TPolarityChoice::Both;
        // With no --fonts nothing is added, and the empty list stands for every face.
        for (const std::string& name : fontNames)
            options.Fonts.push_back(SceneFontIndex(name));
        // These rules join several options, so they cannot be checked while a single one is
        // parsed. They are thrown as TSceneError to share the report and exit status of the
        // renderer's own checks.
        if (!video.empty() && !(options.MinSize == options.MaxSize))
            throw TSceneError("--video: the frames of a video are of one size; give --size WxH");
        if (!video.empty() && options.PhotoShare > 0)
            throw TSceneError("--video: a video holds the frames of a passing train; photos (--photo-share) are "
                              "written as files");
        // Lower case is used for the comparison only, so WAGONS.AVI is accepted and keeps its
        // spelling.
        if (!video.empty() && LowerCase(fs::path(video).extension().string()) != ".avi")
            throw TSceneError("--video: the video is an MJPG .avi file; give a name ending in .avi");
        TSceneRenderer check(options);  // the options and the fonts, before anything is written
    } catch (const TSceneError& error) {
        std::cerr << "make_scenes: " << error.what() << '\n';
        return 1;
    }

    try {
        if (!video.empty()) {
            const std::string truthFile = VideoTruthFile(video).string();
            // Asked before the rendering, which can take long, so that a truth file that cannot be
            // written stops the run early.
            CheckOutputFileWritable(truthFile);
            const std::string truth =
                WriteVideo(run, static_cast<unsigned>(std::min<std::uint64_t>(jobs, run.Wagons)), video);
            WriteOutputFile(truthFile, truth);
            return 0;
        }
        run.Folder = folder;
        std::error_code fault;
        fs::create_directories(run.Folder, fault);
        if (fault)
            throw std::runtime_error("cannot make the folder " + folder + ": " + fault.message());
        const std::string truthFile = (run.Folder / "truth.csv").string();
        CheckOutputFileWritable(truthFile);
        const std::string truth = WriteWagons(run, static_cast<unsigned>(std::min<std::uint64_t>(jobs, run.Wagons)));
        // The truth comes last, after WriteWagons has returned without a failure, so new truth
        // does not appear for a set that was cut short.
        WriteOutputFile(truthFile, truth);
    } catch (const std::exception& error) {
        std::cerr << "make_scenes: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
