#include "gallery_page.h"

namespace nembra::gallery {

std::vector<GalleryState> galleryStates() {
    std::vector<GalleryState> states;
    states.push_back({"components", "qrc:/Nembra/Gallery/ComponentsSheet.qml", {}, {}});
    return states;
}

}  // namespace nembra::gallery
