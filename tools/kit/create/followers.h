// The followers of an archive that is written again (a.002, a.003, ... beside a.q): they
// are the old archive's own, to be replaced or removed, only when nothing else claims
// their names.
#pragma once

#include <cstdint>
#include <string>

// Every file of the folder whose followers are named as the archive's are (a.b.q and
// a.c.q both continue as a.002) and that is not a follower itself, with the signature at
// its start, is an archive that continues under the same names. Existing followers are
// the archive's own only when the archive itself exists and no such other archive does.
struct FollowerOwnership {
  bool own = false;
  // When own: the old set's volumes as far as its files tell (the first, then each
  // follower while it begins with its own volume number). Only those are replaced or
  // removed; a file under a later follower's name is no part of it and stays.
  int32_t volumes = 0;
  std::string other;  // an other archive that shares the followers' names, if any
};

// archive: the first volume, in the system's form, as the user gave it.
FollowerOwnership FindOwnership(const std::string& archive);

// Removes the followers after the last volume written (volumes) up to the old set's last
// (oldVolumes) that an older, longer archive of the same name left: the reader never
// reaches them from the new archive, but they take room and look like a part of it.
void RemoveOldFollowers(const std::string& archive, int32_t volumes, int32_t oldVolumes);
