#include "mivo_log.h"

MivoLogLevel MivoLog::common_debug_level{kMivoLogInfo};
MivoLogLevel MivoLog::kiv_debug_level{kMivoLogInfo};
MivoLogLevel MivoLog::ek_debug_level{kMivoLogInfo};
MivoLogLevel MivoLog::ltm_debug_level{kMivoLogInfo};
