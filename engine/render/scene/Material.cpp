/*
 * Each setter bumps the version only on crossing zero: 0 to 0.5 bumps it, 0.3 to 0.5 does not.
 */
#include "engine/render/scene/Material.h"

namespace korvanix::render {

void Material::setAlphaTest(double value) {
    if ((mAlphaTest > 0) != (value > 0)) ++mVersion;
    mAlphaTest = value;
}

void Material::setLayer(double& field, double value) {
    if ((field > 0) != (value > 0)) ++mVersion;
    field = value;
}

} // namespace korvanix::render
