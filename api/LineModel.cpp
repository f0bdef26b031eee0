/*
 * Loads the line network once into an immutable holder that copies of the model share, and gives
 * out its threshold. The loader's error becomes the library's Error, so a failed load leaves no
 * model object behind.
 */
#include <railnum/LineModel.h>

#include <railnum/Error.h>

#include "LineModelAccess.h"
#include "reader/LineNetModelName.h"

namespace railnum {

namespace {

TLineNet LoadNet(const std::string& fileName)
{
    try {
        return TLineNet(fileName);
    } catch (const TLineNetError& error) {
        throw Error(error.what());
    }
}

} // namespace

LineModel::LineModel(const std::string& fileName)
    : network_(std::make_shared<const Network>(Network{LoadNet(fileName)}))
{
}

double LineModel::threshold() const
{
    return network_->Net.Threshold();
}

std::string DefaultLineModelName()
{
    return LineNetModelName;
}

} // namespace railnum
