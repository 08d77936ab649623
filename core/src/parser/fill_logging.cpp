// Settings of the data logger, the transmission, the HMI and the service:
// functions 20 to 23 and 39 to 45.
#include <tqv/parser_module.h>

#include "filler_lists.h"

#include <tqv/ids.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

using namespace parser_texts;

namespace {

// Copies parsed records into structures the caller owns, or reads a single service value into the
// caller's variable. The methods are const: they walk the lists in records_ and answer a status
// code. The dataLogging, transmission and vehicle lists begin with an empty head, so their data
// starts at its next; hmi, engineMaps and tau are read from the first node on. When memory runs
// out halfway, the nodes built so far stay linked from the caller's record, so the caller can
// still release them after an error code.
constexpr LONG kItemPollingSummary = 5001;
constexpr LONG kItemOffBoardArchive = 5002;
constexpr LONG kItemVRQBasedTrigger = 5003;
constexpr LONG kItemMaxSegmentArchive = 5004;
constexpr LONG kItemLocalConfigPriority = 5005;
constexpr LONG kShortestPollingPeriod = 10;

// ---- data logging -------------------------------------------------------------------------------

// New copies of a whole list, in order; false when memory ran out (what was
// copied stays linked from `head`).
template <class Record>
bool CopyList(const Record* from, Record*& head) {
  // The appender clears head first, so an empty source gives an empty list and true. A list that
  // head held before is dropped, not freed.
  ListAppender<Record> list(head);
  for (; from != nullptr; from = from->next) {
    Record* copy = list.Append();
    if (copy == nullptr) return false;
    // The copied link must be cleared: the last copy would otherwise lead on into the
    // configuration's own nodes.
    CopyRecord(*copy, *from);
  }
  return true;
}

// A copy of one record whose link still leads into the configuration.
template <class Record>
Record* CopyKeepingLink(const Record* from) {
  // Null comes back both for a null source and for lack of memory, so a caller that needs to tell
  // them apart has to test the source as well.
  if (from == nullptr) return nullptr;
  Record* copy = NewSettingsNode<Record>();
  // Only this one node is new. Its link and the lists it points to are still the module's, so
  // releasing them through the copy would destroy the configuration.
  if (copy != nullptr) *copy = *from;
  return copy;
}

// The first entry with the id wins; later duplicates have no effect.
const SamplingItem* FindSampling(const DataLoggingInstance& instance, LONG id) {
  for (const SamplingItem* s = instance.samplings; s != nullptr; s = s->next) {
    if (s->id == id) return s;
  }
  return nullptr;
}

// The rows of `table` the instance samples, in table order; a row with a
// cycletime takes the sampling entry's (messages have none).
template <class Row>
bool CopySampledRows(const Row* table, const DataLoggingInstance& instance, Row*& head) {
  ListAppender<Row> list(head);
  for (; table != nullptr; table = table->next) {
    const SamplingItem* sampling = FindSampling(instance, table->id);
    // Rows that are not sampled are skipped, and a sampling id without a row adds nothing. With
    // table ids 1, 2, 3 and samplings 3, 1 the result is 1, 3.
    if (sampling == nullptr) continue;
    Row* copy = list.Append();
    if (copy == nullptr) return false;
    CopyRecord(*copy, *table);
    // Decided at compile time for each row type, so one template serves records with and without a
    // cycletime field.
    if constexpr (requires { copy->cycletime; }) copy->cycletime = sampling->cycletime;
  }
  return true;
}

bool FillSampledLists(const InputDataConfigContent& table, const DataLoggingInstance& instance,
                      SampledSignalLists* lists) {
  // The chain stops at the first list that runs out of memory. The lists after it stay null,
  // because the holder came zeroed from NewSettingsNode.
  return CopySampledRows(table.signals, instance, lists->signals) &&
         CopySampledRows(table.messages, instance, lists->messages) &&
         CopySampledRows(table.auxSignals, instance, lists->auxSignals) &&
         CopySampledRows(table.gpsSignals, instance, lists->gpsSignals);
}

// ---- HMI ------------------------------------------------------------------------------------------
// The HMI chain's records after the first come from the C heap (FreeHmiChain).
template <class Record>
Record* NewHmiRecord() {
  // Zeroed memory matters here: links not yet filled read as null if the copy stops halfway. No
  // constructor runs, so Record has to be a plain structure.
  auto* record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
  if (record == nullptr) DebugBreak();
  return record;
}

bool CopyGauges(const HmiGaugeConfig* from, HmiGaugeConfig*& head) {
  // link holds the address of the pointer that receives the next node, first head and then each
  // copy's next, so the first node needs no special case.
  HmiGaugeConfig** link = &head;
  head = nullptr;
  for (; from != nullptr; from = from->next) {
    HmiGaugeConfig* copy = NewHmiRecord<HmiGaugeConfig>();
    if (copy == nullptr) return false;
    CopyRecord(*copy, *from);
    *link = copy;
    link = &copy->next;
  }
  return true;
}

// This name decides which part of a score counts: VkrBlock for "VKR", the four gauge lists for
// other names.
bool IsVkrScore(const HmiScoreConfig& score) { return SameName(score.idd, L"VKR"); }

bool CopyScore(const HmiScoreConfig& from, HmiScoreConfig* into) {
  CopyXmlText(into->idd, from.idd);
  if (IsVkrScore(from)) {
    // A missing block is not an error. The target was zeroed beforehand, so its VkrBlock simply
    // stays null.
    if (from.VkrBlock == nullptr) return true;
    into->VkrBlock = NewHmiRecord<HmiVkrConfig>();
    if (into->VkrBlock == nullptr) return false;
    *into->VkrBlock = *from.VkrBlock;
    return true;
  }
  return CopyGauges(from.Liv1, into->Liv1) && CopyGauges(from.Liv2, into->Liv2) &&
         CopyGauges(from.Liv3Dx, into->Liv3Dx) && CopyGauges(from.Liv3Sx, into->Liv3Sx);
}

// ---- service -------------------------------------------------------------------------------------

// Copies a text array into a wider or equal one; false when it did not fit
// (the copy is then cut and terminated).
template <size_t N, size_t M>
bool CopyServiceText(wchar_t (&into)[N], const wchar_t (&from)[M]) {
  // Without a terminator in the source, wcsnlen answers M. For N = M = 4 and the four characters
  // abcd, length is 4, three are copied, the result is abc and the answer is false.
  size_t length = wcsnlen(from, M);
  bool fits = length < N && length < M;
  size_t copied = std::min(length, N - 1);
  std::wmemcpy(into, from, copied);
  into[copied] = L'\0';
  return fits;
}

}  // namespace

// ---- data logging -----------------------------------------------------------------------------

DWORD ParserModule::FillDataLoggerSetting(DataLoggingInstance** copy) const {
  if (copy == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // The head is only a placeholder; no node behind it means that logging is not configured.
  const DataLoggingInstance* first = records_.dataLogging->next;
  if (first == nullptr) {
    *copy = nullptr;
    ParserErrorLine(kDataLoggerDisabled);
    return TM_ERR_DATALOG_EMPTYCONFIG;
  }
  *copy = CopyKeepingLink(first);
  // One node is copied. Further instances are reached through its link, which leads to the
  // module's own records.
  if (*copy == nullptr) return TM_ERR_CONFIG_INCOMPLETE;
  // The time history samples a bus signal with the length the signal table gives it.
  for (const DataLoggingInstance* instance = first; instance != nullptr; instance = instance->next) {
    // This check runs after the copy was handed out, so on a length mismatch the caller gets the
    // error code and still owns *copy.
    for (const SamplingItem* s = instance->samplings; s != nullptr; s = s->next) {
      for (const CanSignalDefinition* signal = records_.signalTable.signals; signal != nullptr; signal = signal->next) {
        // A sampling id that the bus signal table does not list passes unchecked; only a found
        // signal can fail the comparison.
        if (signal->id != s->id) continue;
        if (signal->length != s->length) return TM_ERR_CONFIG_INCOMPLETE;
        break;
      }
    }
  }
  return TM_SUCCESS;
}

DWORD ParserModule::FillTimeHistorySetting(TimeHistorySettings* first) const {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const DataLoggingInstance* instance = records_.dataLogging->next;
  if (instance == nullptr) {
    ParserErrorLine(kNoHistorySettings);
    return TM_ERR_DATALOG_EMPTYCONFIG;
  }
  // The first instance goes into the caller's own record, further ones into new nodes behind it.
  ChainFiller<TimeHistorySettings> chain(first);
  for (; instance != nullptr; instance = instance->next) {
    TimeHistorySettings* node = chain.Next();
    if (node == nullptr) return TM_ERR_CONFIG_INCOMPLETE;
    *node = TimeHistorySettings{};
    CopyXmlText(node->name, instance->instanceName);
    node->fragmentSize = instance->fragmentSize;
    // Each node gets its own copy of the first vehicle record, whose link still leads into the
    // configuration. The sampling copy below works the same way.
    node->vehicle = CopyKeepingLink(records_.vehicle->next);
    node->sampling = CopyKeepingLink(instance->samplings);
    node->signals = NewSettingsNode<SampledSignalLists>();
    // A null copy counts as a failure only if there was something to copy. The test of
    // node->signals has to stand before FillSampledLists, which dereferences it.
    bool copied = (node->vehicle != nullptr || records_.vehicle->next == nullptr) &&
                  (node->sampling != nullptr || instance->samplings == nullptr) && node->signals != nullptr &&
                  FillSampledLists(records_.signalTable, *instance, node->signals) &&
                  CopyList<PQMTable>(records_.engineMaps, node->engineMaps) &&
                  CopyList<TauParameter>(records_.tau, node->tauParameters);
    if (!copied) return TM_ERR_CONFIG_INCOMPLETE;
  }
  return TM_SUCCESS;
}

// ---- transmission --------------------------------------------------------------------------------

DWORD ParserModule::FillTxRxSetting(TxRxMediumSettings* first) const {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const TxRxMedium* medium = records_.transmission->next;
  if (medium == nullptr) {
    ParserErrorLine(kFillTxRx);
    return TM_ERR_CONFIG_INCOMPLETE;
  }
  ChainFiller<TxRxMediumSettings> chain(first);
  for (; medium != nullptr; medium = medium->next) {
    TxRxMediumSettings* node = chain.Next();
    if (node == nullptr) return TM_ERR_CONFIG_INCOMPLETE;
    CopyXmlText(node->mediaType, medium->mediaType);
    CopyXmlText(node->URL, medium->URL);
    node->Compression = medium->Compression;
    node->Encryption = medium->Encryption;
    node->QueueSize = medium->QueueSize;
    CopyXmlText(node->Password, medium->Password);
    // The contents are new nodes throughout, so this list, unlike the sampling copy of the time
    // history, belongs wholly to the caller.
    if (!CopyList<MediumContent>(medium->contents, node->contents)) {
      // Only a failure at the first medium is logged; at later ones the code alone reports it.
      if (node == first) ParserErrorLine(kFillTxRxContent);
      return TM_ERR_CONFIG_INCOMPLETE;
    }
  }
  return TM_SUCCESS;
}

// ---- HMI ------------------------------------------------------------------------------------------

DWORD ParserModule::FillHmiGauges(HmiScoreConfig* first) const {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  *first = HmiScoreConfig{};
  // Serves two purposes: null marks the first score, which goes into the caller's record, and
  // after the loop it is the score the final check looks at.
  const HmiScoreConfig* last = nullptr;
  HmiScoreConfig* node = first;
  for (const HmiScoreConfig* score = records_.hmi; score != nullptr; score = score->next) {
    if (last != nullptr) {
      // Linked before it is filled, so a score whose copy fails is still reachable from first.
      node->next = NewHmiRecord<HmiScoreConfig>();
      if (node->next == nullptr) return TM_ERR_GENERIC_ERROR;
      node = node->next;
    }
    if (!CopyScore(*score, node)) return TM_ERR_GENERIC_ERROR;
    last = score;
  }
  // The HMI needs the left third-level gauges of the last score, unless
  // that is the driver-attention entry.
  if (last == nullptr || (!IsVkrScore(*last) && last->Liv3Sx == nullptr)) return TM_ERR_GENERIC_ERROR;
  return TM_SUCCESS;
}

// ---- service --------------------------------------------------------------------------------------

const ServiceItem* ParserModule::FindServiceItem(LONG id) const {
  for (const ServiceItem* item = records_.service.items; item != nullptr; item = item->next) {
    if (item->id == id) return item;
  }
  return nullptr;
}

namespace {

// One service item into the caller's variable; a missing item leaves the
// variable as it was.
template <class Value, class Convert>
DWORD ReadServiceItem(const ServiceConfigContent& service, const ServiceItem* item, Value* variable, Convert convert) {
  if (variable == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // No list at all is an error, but a list without the wanted id succeeds. Callers therefore set a
  // default beforehand: FillArchiveSlots starts with 0 and treats an unchanged 0 as nothing to
  // show.
  if (service.items == nullptr) return TM_ERR_NO_DATA;
  if (item != nullptr) *variable = convert(item->value);
  return TM_SUCCESS;
}

DWORD AsFlag(LONG value) { return value != 0 ? 1 : 0; }

}  // namespace

DWORD ParserModule::FillPollingSummary(DWORD* seconds) const {
  return ReadServiceItem(records_.service, FindServiceItem(kItemPollingSummary), seconds, [](LONG value) {
    // Compared as signed before the cast, so -1 becomes 10 and not a huge DWORD. 5 also gives 10,
    // and 30 stays 30.
    return static_cast<DWORD>(value > kShortestPollingPeriod ? value : kShortestPollingPeriod);
  });
}

// Only the value 1 switches this on; 2 gives 0 here, whereas AsFlag would turn it into 1.
DWORD ParserModule::FillOffBoardArchive(DWORD* enabled) const {
  if (enabled != nullptr && records_.service.items == nullptr) OutputDebugStringW(kServiceConfigNull);
  return ReadServiceItem(records_.service, FindServiceItem(kItemOffBoardArchive), enabled,
                         [](LONG value) { return static_cast<DWORD>(value == 1 ? 1 : 0); });
}

DWORD ParserModule::FillServiceEndpoint(ServiceEndpointSettings* settings) const {
  const ServiceEndpoint* endpoint = records_.service.endpoint;
  if (settings == nullptr || endpoint == nullptr) {
    OutputDebugStringW(kServiceConfigNull);
    return TM_ERR_NO_DATA;
  }
  *settings = ServiceEndpointSettings{};
  bool fits = CopyServiceText(settings->httpCredentials, endpoint->httpCredentials);
  // The copy stands left of &&, so it runs even when an earlier text was cut; the other way round
  // the remaining texts would stay empty.
  fits = CopyServiceText(settings->host, endpoint->host) && fits;
  fits = CopyServiceText(settings->endPoint, endpoint->endPoint) && fits;
  settings->srcPort = endpoint->srcPort;
  settings->dstPort = endpoint->dstPort;
  // Set even when a text was cut, so TM_ERR_TEXT_TOO_LONG comes with a completely filled record.
  settings->valid = 1;
  settings->reTxThreshold = endpoint->reTxThreshold;
  settings->reTxTimeoutSec = endpoint->reTxTimeoutSec;
  settings->httpProtoVer = endpoint->httpProtoVer;
  settings->httpReqTimeoutSec = endpoint->httpReqTimeoutSec;
  settings->basicAuth = endpoint->basicAuth;
  // The limited count also drives the copy below, so a larger configured count cannot write past
  // the capacity.
  settings->retryCodeCount = std::min<DWORD>(endpoint->retryCodeCount, kRetryCodeCapacity);
  std::copy_n(endpoint->retryCodes, settings->retryCodeCount, settings->retryCodes);
  return fits ? TM_SUCCESS : TM_ERR_TEXT_TOO_LONG;
}

// The value is passed on unchanged, zero and negatives included; FillArchiveSlots rejects those
// itself.
DWORD ParserModule::FillMaxSegmentArchive(LONG* segments) const {
  return ReadServiceItem(records_.service, FindServiceItem(kItemMaxSegmentArchive), segments,
                         [](LONG value) { return value; });
}

DWORD ParserModule::FillVRQBasedTrigger(DWORD* enabled) const {
  return ReadServiceItem(records_.service, FindServiceItem(kItemVRQBasedTrigger), enabled, AsFlag);
}

DWORD ParserModule::FillLocalConfigPriority(DWORD* priority) const {
  return ReadServiceItem(records_.service, FindServiceItem(kItemLocalConfigPriority), priority, AsFlag);
}
