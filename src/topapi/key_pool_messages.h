#pragma once

#include "toolkit/gbk_text.h"

namespace mirabex {

// Every sentence a seller reads from the key pool's fetch of an item: its log lines (without the
// time, which the log adds), why a row failed, and the lines that end a run. All GBK.

Text tryNextPairLine();
Text noUsablePairLine();
// "  宝贝 <id> 获取失败：<reason>": the line of a row that failed, whatever failed it.
Text itemFailedLine(const Text& itemId, const Text& reason);

// Why a row failed.
Text itemIdNotNumberReason();
Text platformRefusalReason(const Text& platformWords, const Text& code);
// A call that brought no usable answer: `status` 0 when no answer came at all.
Text callFailureReason(long status, bool bodyArrived);

// An error answer that every row would get: the run ends with one of these.
Text clockSkewHaltLine(const Text& code);
Text itemApiNotAllowedHaltLine(const Text& code);
Text requestFormatRefusedHaltLine(const Text& platformWords, const Text& code);

}  // namespace mirabex
