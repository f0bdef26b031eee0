#include <railnum/LineModel.h>

#include <railnum/Error.h>

#include "LineModelAccess.h"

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
    // As `railnum read` names it (cli/Read.h), which the library cannot include.
    return "linenet.onnx";
}

} // namespace railnum
