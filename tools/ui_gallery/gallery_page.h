#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QQmlEngine;

namespace nembra::gallery {

// One state of one view: the view's address and the properties it is given, made from fake
// models that live as long as `keep` holds them.
struct GalleryState {
    QString name;
    QString url;
    std::function<QVariantMap(QQmlEngine& engine, std::vector<std::shared_ptr<QObject>>& keep)>
        properties;
    // Runs once the view is on screen, to reach a state that needs input.
    std::function<void(QObject* root)> arrange;
};

// Every view state the gallery renders.
std::vector<GalleryState> galleryStates();
// The states of the call views.
std::vector<GalleryState> callGalleryStates();
// The states of the home, voicemail, troubleshooting and feature-code screens.
std::vector<GalleryState> homeAndToolScreenStates();
// The states of the cloud contacts view inside the contacts screen.
std::vector<GalleryState> cloudContactsStates();

}  // namespace nembra::gallery
