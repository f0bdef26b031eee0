/*
 * Keeps the one table of fonts a scene's lettering may use, and turns a font's name into its index
 * there, which is what scenes and options store.
 */
#include "scenes/SceneFonts.h"

#include <algorithm>

const std::vector<TSceneFont>& SceneFonts()
{
    // Built on the first call and kept until the program ends. The order matters: moving an entry
    // changes the font that a stored index means.
    static const std::vector<TSceneFont> fonts{
        {"liberation-narrow", "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf", "fonts-liberation", 1.0, true},
        {"dejavu-condensed", "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "fonts-dejavu-extra", 0.9, true},
        {"pt-sans-narrow", "/usr/share/fonts/truetype/paratype/PTN77F.ttf", "fonts-paratype", 1.0, true},
        {"roboto-condensed", "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf", "fonts-roboto-unhinted", 1.0, true},
        {"freesans-bold", "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf", "fonts-freefont-ttf", 0.8, true},
        {"din", "/usr/share/fonts/truetype/opendin/OSP-DIN.ttf", "fonts-opendin", 1.0, false},
    };
    return fonts;
}

std::string SceneFontNames()
{
    std::string names;
    for (const TSceneFont& font : SceneFonts())
        names += std::string(names.empty() ? "" : ", ") + font.Name;
    return names;
}

int SceneFontIndex(std::string_view name)
{
    const std::vector<TSceneFont>& fonts = SceneFonts();
    const auto found = std::find_if(fonts.begin(), fonts.end(), [&](const TSceneFont& font) { return name == font.Name; });
    // Names match exactly, case included: "din" gives 5, while "DIN" throws, with the known names
    // in the message.
    if (found == fonts.end())
        throw TSceneError("unknown font " + std::string(name) + " (the fonts are " + SceneFontNames() + ")");
    return static_cast<int>(found - fonts.begin());
}
