// The description of an object class: its names, code, the kind of its
// folder in the database tree and its tree images.
#pragma once

#include "kel/lang/kmlstr.h"

#include <cstdint>
#include <string>

class KelClassInfo {
public:
    KelClassInfo() = default;
    KelClassInfo(const std::string& code, std::int32_t folderKind, std::int32_t image,
                 std::int32_t selectedImage)
        : code(code), folderKind(folderKind), image(image), selectedImage(selectedImage) {}

    KelMLString& getNames() { return names; }
    const KelMLString& getNames() const { return names; }
    const std::string& getCode() const { return code; }
    std::int32_t getFolderKind() const { return folderKind; }
    std::int32_t getImage() const { return image; }
    std::int32_t getSelectedImage() const { return selectedImage; }

private:
    KelMLString names;
    std::string code;
    std::int32_t folderKind = 0;
    std::int32_t image = -1;
    std::int32_t selectedImage = -1;
};
