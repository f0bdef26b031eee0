#pragma once

// A photo of the standing wagon. Each of its pixels looks at a point of the side
// through the photo's view (PhotoView.h), where the wagons' shapes and textures are
// shaded as in the track-side frames; the number's and the markings' paint, drawn flat,
// are carried into the photo with cv::remap; the background shows past the train. Then
// the sensor, the crop around the number and the camera's stamp; the truth from the
// number's ink carried through the same view.
//
// Only the crop (and the few pixels round it that its defocus takes in) is drawn, so a
// tight crop of a large photo costs what its own pixels cost.

#include "Text.h"
#include "WagonTrain.h"
#include "scenes/SceneRenderer.h"

TSceneFrame TakePhoto(TSceneFaces& faces, TTrain& train);
