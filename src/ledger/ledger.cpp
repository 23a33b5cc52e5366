#include "ledger/ledger.h"

#include "ledger/runrecorder.h"
