#include <utility>

#include "mivo_types.h"
#include "mivo_unique_fd.h"

// Every release of a payload's block comes here; the block knows how it is freed.
void MivoReleasePayloadData(MivoQueuePayload& payload) { payload.data.Release(); }

void MivoReleasePayload(MivoQueuePayload& payload) {
  MivoReleasePayloadData(payload);
  MivoUniqueFd reply(std::exchange(payload.reply_fd, -1));
}
