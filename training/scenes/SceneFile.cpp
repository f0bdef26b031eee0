/*
 * Encodes a frame's picture in memory as JPEG or PNG, as the camera's JpegQuality decides, and
 * gives the matching file extension.
 */
#include "scenes/SceneFile.h"

#include <opencv2/imgcodecs.hpp>

const char* SceneFileExtension(const TCamera& camera)
{
    return camera.JpegQuality > 0 ? ".jpg" : ".png";
}

std::vector<std::uint8_t> EncodeSceneFrame(const TCamera& camera, const cv::Mat& image)
{
    const bool jpeg = camera.JpegQuality > 0;
    const std::vector<int> parameters = jpeg ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, camera.JpegQuality}
                                             : std::vector<int>{cv::IMWRITE_PNG_COMPRESSION, 6};
    std::vector<std::uint8_t> bytes;
    // The extension picks imencode's encoder, so its test of JpegQuality must agree with the one
    // behind the parameters.
    if (!cv::imencode(SceneFileExtension(camera), image, bytes, parameters))
        throw TSceneError(std::string("cannot encode a frame as ") + (jpeg ? "JPEG" : "PNG"));
    return bytes;
}
