/*
 * Gives out URIDs in order of first request under a single mutex. The static callbacks recover the
 * object from the handle stored in map_ and unmap_ and forward to map() and unmap().
 */
#include "UridMap.h"

UridMap::UridMap()
    : map_{this, &UridMap::mapCallback}, unmap_{this, &UridMap::unmapCallback}
{
}

LV2_URID UridMap::map(const char* uri)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = ids_.find(uri);
    if (found != ids_.end())
        return found->second;
    // The id equals the table size after the push, so the first URI gets 1 and the third gets 3.
    // The map key is copied from the stored string.
    uris_.push_back(std::make_unique<std::string>(uri));
    // URID 0 means "no URID", so ids start at 1.
    const auto id = static_cast<LV2_URID>(uris_.size());
    ids_.emplace(*uris_.back(), id);
    return id;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns null for 0 and for any id that has not been issued yet.
    if (urid == 0 || urid > uris_.size())
        return nullptr;
    return uris_[urid - 1]->c_str();
}

LV2_URID UridMap::mapCallback(LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<UridMap*>(handle)->map(uri);
}

const char* UridMap::unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<UridMap*>(handle)->unmap(urid);
}
