/*
 * Reads the server's model state as a tree: the model info holds tiers, and each tier holds its
 * versions. Parsing runs top down, with each fromJson passing nested records to the next, so a
 * wrong type deep inside makes the whole read throw. The two lookups at the end then search the
 * finished tree and work on the parsed fields alone.
 */
#include "oru_model_records.h"

#include "app/client/record_reader.h"

namespace oru {

OruModelPull OruModelPull::fromJson(const Value& json)
{
    const RecordReader r(json, "pull");
    OruModelPull pull;
    pull.tier = r.text("tier");
    pull.displayName = r.text("display_name");
    return pull;
}

OruModelVersion OruModelVersion::fromJson(const Value& json)
{
    const RecordReader r(json, "version");
    OruModelVersion v;
    v.version = r.integer("version");
    v.displayName = r.text("display_name");
    v.sizeGb = r.real("size_gb");
    v.sizeOnDiskGb = r.optionalReal("size_on_disk_gb");
    // Missing support or download information counts as true, matching the struct's defaults; an
    // explicit false is needed to turn either off.
    v.supported = r.trueUnlessFalse("supported");
    v.unsupportedReason = r.optionalText("unsupported_reason");
    v.downloaded = r.trueUnlessFalse("downloaded");
    v.selected = r.trueOnly("selected");
    return v;
}

OruModelTier OruModelTier::fromJson(const Value& json)
{
    const RecordReader r(json, "tier");
    OruModelTier t;
    t.tier = r.text("tier");
    t.displayName = r.text("display_name");
    t.description = r.text("description");
    t.sizeGb = r.real("size_gb");
    t.active = r.trueOnly("active");
    t.supported = r.trueUnlessFalse("supported");
    t.unsupportedReason = r.optionalText("unsupported_reason");
    t.versions = r.list<OruModelVersion>("versions", &OruModelVersion::fromJson);
    return t;
}

OruModelInfo OruModelInfo::fromJson(const Value& json)
{
    const RecordReader r(json, "model");
    OruModelInfo m;
    m.activeTier = r.text("active_tier");
    m.activeDisplayName = r.text("active_display_name");
    m.activeVersion = r.integer("active_version");
    m.activeDownloaded = r.trueUnlessFalse("active_downloaded");
    // pull stays unset when there is no such object, which is how callers tell that no download is
    // reported.
    if (const Value* pull = r.objectIfAny("pull"))
        m.pull = OruModelPull::fromJson(*pull);
    m.diskFreeGb = r.optionalReal("disk_free_gb");
    m.keepWarm = r.trueOnly("keep_warm");
    m.dreamModelTier = r.text("dream_model_tier", QStringLiteral("auto"));
    m.resolvedDreamTier = r.optionalText("resolved_dream_tier");
    m.tiers = r.list<OruModelTier>("tiers", &OruModelTier::fromJson);
    return m;
}

std::optional<OruModelTier> OruModelInfo::activeTierInfo() const
{
    // Matches by tier name and does not look at the tier's own active flag. The result is a copy,
    // so it stays valid if the list changes.
    for (const OruModelTier& t : tiers) {
        if (t.tier == activeTier)
            return t;
    }
    return std::nullopt;
}

std::optional<OruModelVersion> OruModelInfo::activeVersionInfo() const
{
    const auto tier = activeTierInfo();
    if (!tier)
        return std::nullopt;
    // The selected flag decides, not activeVersion. The tier is a local copy, so the version is
    // also returned by value.
    for (const OruModelVersion& v : tier->versions) {
        if (v.selected)
            return v;
    }
    return std::nullopt;
}

} // namespace oru
