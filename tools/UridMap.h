#pragma once

#include <lv2/urid/urid.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// urid:map and urid:unmap for the host. A plug-in may map from any thread, so lookups are locked.
class UridMap
{
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, LV2_URID> ids_;
    // One allocation per URI keeps unmap() results valid while the table grows.
    std::vector<std::unique_ptr<std::string>> uris_;
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};
