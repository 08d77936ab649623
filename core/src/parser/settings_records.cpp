// Releasing the settings the fillers hand out.
#include <tqv/config_records.h>

#include <utility>

namespace {

// Releases linked settings lists through two helpers: DeleteChain deletes all nodes it is given,
// while ReleaseChain leaves the first node standing and first releases what each node owns. The
// FreeSettings overloads keep the record they receive and delete what hangs from it. The pointers
// they follow from that record are set to null, so a second call finds nothing left to delete.
template <class Node>
void DeleteChain(Node* node) {
  while (node != nullptr) {
    // The step to the next node happens before the old one is deleted, so no link is read from
    // freed memory.
    delete std::exchange(node, node->next);
  }
}

// Deletes the nodes after `first` (each after releasing what it owns) and
// releases what `first` owns.
template <class Node, class Release>
void ReleaseChain(Node* first, Release release) {
  if (first == nullptr) return;
  // Detached first, so `first` ends as a list of one node and the loop below owns the rest.
  Node* node = std::exchange(first->next, nullptr);
  release(*first);
  while (node != nullptr) {
    Node* next = node->next;
    release(*node);
    delete node;
    node = next;
  }
}

// `inputs` chooses the one chain deleted with the connection, so it must match how the connection
// is used; the caller's pointer becomes null.
void FreeConnection(SettingsConnection*& connection, bool inputs) {
  if (connection == nullptr) return;
  if (inputs) {
    DeleteChain(connection->firstInput);
  } else {
    DeleteChain(connection->firstOutput);
  }
  delete std::exchange(connection, nullptr);
}

}  // namespace

void FreeSettings(CanManagerSettings* settings) {
  DeleteChain(std::exchange(settings->signals, nullptr));
  DeleteChain(std::exchange(settings->messages, nullptr));
}

// `first` is followed without a test and must point to a node.
void FreeSettings(GpsSignalSetting* first) { DeleteChain(std::exchange(first->next, nullptr)); }

void FreeSettings(TqvModuleSettings* settings) {
  FreeConnection(settings->inputs, true);
  for (SettingsConnection** outputs :
       {&settings->outputs9510, &settings->outputs9511, &settings->outputs9512, &settings->outputs9513}) {
    FreeConnection(*outputs, false);
  }
  DeleteChain(std::exchange(settings->parameters, nullptr));
  delete std::exchange(settings->pqmMap, nullptr);
  delete std::exchange(settings->mtmCurve, nullptr);
}

void FreeSettings(VkrModuleSettings* settings) {
  FreeConnection(settings->inputs, true);
  FreeConnection(settings->outputs, false);
}

void FreeSettings(InfoItemRef* first) { DeleteChain(std::exchange(first->next, nullptr)); }
void FreeSettings(InfoParameterItem* first) { DeleteChain(std::exchange(first->next, nullptr)); }
void FreeSettings(InfoValueItem* first) { DeleteChain(std::exchange(first->next, nullptr)); }

void FreeSettings(TimeHistorySettings* first) {
  ReleaseChain(first, [](TimeHistorySettings& node) {
    delete std::exchange(node.vehicle, nullptr);   // its link leads into the configuration
    delete std::exchange(node.sampling, nullptr);  // likewise
    // The four chains go before the object that holds their heads.
    if (SampledSignalLists* lists = std::exchange(node.signals, nullptr)) {
      DeleteChain(lists->signals);
      DeleteChain(lists->messages);
      DeleteChain(lists->auxSignals);
      DeleteChain(lists->gpsSignals);
      delete lists;
    }
    DeleteChain(std::exchange(node.engineMaps, nullptr));
    DeleteChain(std::exchange(node.tauParameters, nullptr));
  });
}

void FreeSettings(TxRxMediumSettings* first) {
  ReleaseChain(first, [](TxRxMediumSettings& node) { DeleteChain(std::exchange(node.contents, nullptr)); });
}
