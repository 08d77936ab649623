// Time-history settings as function 21 hands them over, built in a test.
#pragma once

#include <transmission/time_history.h>

#include <cwchar>
#include <deque>
#include <string>

namespace hu::test {

template <size_t N>
void SetText(wchar_t (&target)[N], const std::wstring& text) {
  std::wcsncpy(target, text.c_str(), N - 1);
  target[N - 1] = L'\0';
}

// Owns every node; Add* append to the lists in order.
class HistorySettingsBuilder {
 public:
  explicit HistorySettingsBuilder(const std::wstring& name) {
    SetText(settings.name, name);
    settings.signals = &lists;
  }
  HistorySettingsBuilder& Vehicle(const std::wstring& idd, LONG id, float value) {
    auto& node = vehicle.emplace_back();
    SetText(node.idd, idd);
    node.id = id;
    node.value = value;
    Link(&settings.vehicle, &node);
    return *this;
  }
  HistorySettingsBuilder& Tau(const std::wstring& idd, LONG id, const std::wstring& text) {
    auto& node = tau.emplace_back();
    SetText(node.idd, idd);
    node.id = id;
    SetText(node.text, text);
    Link(&settings.tauParameters, &node);
    return *this;
  }
  HistorySettingsBuilder& LongText(const std::wstring& idd, LONG id, const std::wstring& text) {
    auto& node = longTexts.emplace_back();
    SetText(node.idd, idd);
    node.id = id;
    SetText(node.text, text);
    Link(&settings.engineMaps, &node);
    return *this;
  }
  HistorySettingsBuilder& Logged(LONG id) {
    auto& node = sampling.emplace_back();
    node.id = id;
    node.cycletime = 100;
    Link(&settings.sampling, &node);
    return *this;
  }
  CanSignalDefinition& Signal(LONG id) { return Add(signals, &lists.signals, id); }
  CanMessageDefinition& Message(LONG id) { return Add(messages, &lists.messages, id); }
  GpsSignalDefinition& Gps(LONG id) { return Add(gps, &lists.gpsSignals, id); }
  AuxSignalDefinition& Aux(LONG id) { return Add(aux, &lists.auxSignals, id); }

  TimeHistorySettings settings{};
  SampledSignalLists lists{};

 private:
  template <typename Node>
  static void Link(Node** head, Node* node) {
    while (*head != nullptr) head = &(*head)->next;
    *head = node;
  }
  template <typename Node>
  static Node& Add(std::deque<Node>& nodes, Node** head, LONG id) {
    auto& node = nodes.emplace_back();
    node = Node{};
    node.id = id;
    Link(head, &node);
    return node;
  }

  std::deque<VehicleParameter> vehicle;
  std::deque<TauParameter> tau;
  std::deque<PQMTable> longTexts;
  std::deque<SamplingItem> sampling;
  std::deque<CanSignalDefinition> signals;
  std::deque<CanMessageDefinition> messages;
  std::deque<GpsSignalDefinition> gps;
  std::deque<AuxSignalDefinition> aux;
};

}  // namespace hu::test
