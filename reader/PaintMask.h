#pragma once

// Where paint is: pixels that stand out from the body around them, darker or lighter,
// by more than the frame's noise.

#include <opencv2/core/mat.hpp>

// The sensor noise of a grey frame (CV_8UC1), as the deviation of a pixel's level.
double NoiseSigma(const cv::Mat& grey);

// Paint darker and lighter than its surroundings (CV_8UC1 masks, 255 for paint): it
// must stand out by `contrast` both from the mean of its row and from the mean of its
// column around it, `window` pixels long (an odd count), and by a share of the most a
// pixel stands out within `markHeight` of it.
void FindPaint(const cv::Mat& image, int window, int markHeight, double contrast, cv::Mat& dark, cv::Mat& light);

// The image within a border `border` pixels wide of the level of its body (the median
// along each row and column, so that strokes, which cover less than half of them, and
// light changing along a line do not move it): digits reaching the image's edge stand
// out from the means beyond it as from those within.
cv::Mat WithBodyBorder(const cv::Mat& image, int border);

// Paint told from body by the level halfway between them, taken in blocks of `block`
// columns; a block whose paint and body differ by less than `minContrast` holds none.
cv::Mat HalfwayPaint(const cv::Mat& image, int block, bool lightPaint, double minContrast);

// How far apart the grey levels at `paintShare` of the pixels of `image` from either
// end lie: the contrast of the paint in it, if it holds some.
double PaintContrast(const cv::Mat& image, double paintShare);
