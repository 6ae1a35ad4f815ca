/*
 * Keeps the one add-on object through which the CD part is linked or fetched, and forwards
 * identifier requests to it, answering NotAvail without it.
 */
#include "engine/base/addon.h"
#include "engine/cd/cd_part.h"

namespace engine::cd {
namespace {

constinit base::Addon<CdPart> cdAddon{kCdObjectName, kCdEntryName, kCdPartVersion};

}  // namespace

void LinkCdPart(const CdPart* part) { cdAddon.Link(part); }

const CdPart* LoadCdPart() { return cdAddon.Get(); }

Error DiscIdsOf(const Disc& disc, DiscIds* ids) {
  const CdPart* part = LoadCdPart();
  return part ? part->discIds(disc, ids) : Error::NotAvail;
}

}  // namespace engine::cd
