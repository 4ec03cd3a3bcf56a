#pragma once

namespace nembra {

// Counters of the directory service's caches; nothing in the application reads them, they
// show in a debugger and in tests how often each cache answered.
struct ContactCacheDiagnostics {
    int pageHits = 0;
    int windowHits = 0;
    int pageReads = 0;
    int sharedPageRequests = 0;
    int metadataHits = 0;
    int metadataReads = 0;
    int countHits = 0;
    int countReads = 0;
    int preferenceReads = 0;
    int companyPreferenceReads = 0;
    int phoneReads = 0;
    int phoneHits = 0;

    void reset() { *this = {}; }
};

}  // namespace nembra
