/*
 * Path loading and saving run through the stream methods a picture kind supplies, while assignment
 * asks the source to hand over its picture and raises an error when it declines.
 */
#include "pixels/graphic.h"

#include "platform/atomic_file.h"
#include "platform/exceptions.h"

namespace vorlix {

void TGraphic::LoadFromPath(const std::string& path) {
    TFileStream stream(path, FileMode::Read);
    LoadFromStream(stream);
}

void TGraphic::SaveToPath(const std::string& path) {
    WriteFileAtomically(path, [this](TStream& s) { SaveToStream(s); });
}

void TGraphic::CopyPictureFrom(TGraphic& source) {
    if (!source.CopyPictureTo(*this)) RaiseCannotAssign(source, *this);
}

// The base can fill no target, so a kind overriding neither copy method ends in EConvertError.
bool TGraphic::CopyPictureTo(TGraphic&) { return false; }

void TGraphic::RaiseCannotAssign(const TGraphic& source, const TGraphic& target) {
    throw EConvertError(std::string("Cannot assign a ") + source.ClassName() + " to a " + target.ClassName(),
                        ErrorKind::InvalidOperation);
}

}  // namespace vorlix
