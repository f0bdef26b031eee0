#pragma once

// The faces the scenes stencil numbers in, and the scenes' one kind of failure.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A condensed bold face the numbers are stencilled in, from a Debian font package.
struct TSceneFont {
    const char* Name;     // as the truth names it, e.g. "liberation-narrow"
    const char* File;     // the TrueType file
    const char* Package;  // the Debian package that installs it
    double Condense;      // horizontal scale that gives the face a stencil's narrow digits
    bool Cyrillic;        // draws the markings' Russian text; else they take the first face that does
};

// Every face the scenes may use, in a fixed order (the index is TWagonScene::Font).
const std::vector<TSceneFont>& SceneFonts();

// The faces' names, comma-separated, in that order.
std::string SceneFontNames();

// Bad options or scene, or a font that cannot be loaded; what() says which and why.
class TSceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The index of the face of this name; throws TSceneError naming the faces for any other.
int SceneFontIndex(std::string_view name);
