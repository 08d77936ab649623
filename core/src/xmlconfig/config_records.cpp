// Freeing the configuration lists.
#include <tqv/config_records.h>

#include <cstdlib>
#include <utility>

namespace {

// Deletes a whole chain from the given node on; null is an empty chain. The link is read before
// the delete, as the node is gone afterwards.
template <class Node>
void FreeChain(Node* node) {
  while (node != nullptr) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}

// Like FreeChain, for nodes that own a further list. The overload of FreeSubList for the node type
// releases that list first, while the node still holds its pointer.
template <class Node>
void FreeWithSubLists(Node* node) {
  while (node != nullptr) {
    Node* next = node->next;
    FreeSubList(node);
    delete node;
    node = next;
  }
}

}  // namespace

// The node itself stays, and its cleared pointer makes a repeated call harmless. The node must not
// be null.
void FreeSubList(ConnectionItem* node) {
  FreeChain(node->parameters);
  node->parameters = nullptr;
}
void FreeSubList(DataLoggingInstance* node) {
  FreeChain(node->samplings);
  node->samplings = nullptr;
}
void FreeSubList(TxRxMedium* node) {
  FreeChain(node->contents);
  node->contents = nullptr;
}

// Keeps the head node, including its own sub-list, and frees what follows: from A, B, C only A
// remains, with a null link.
void FreeListAfter(ConnectionItem* node) {
  FreeWithSubLists(node->next);
  node->next = nullptr;
}
void FreeListAfter(DataLoggingInstance* node) {
  FreeWithSubLists(node->next);
  node->next = nullptr;
}
void FreeListAfter(TxRxMedium* node) {
  FreeWithSubLists(node->next);
  node->next = nullptr;
}

// Defines FreeListAfter for the types whose nodes are deleted without a FreeSubList step.
#define TQV_FREE_PLAIN_LIST(Type) \
  void FreeListAfter(Type* node) { \
    FreeChain(node->next);        \
    node->next = nullptr;         \
  }
TQV_FREE_PLAIN_LIST(VehicleParameter)
TQV_FREE_PLAIN_LIST(TauParameter)
TQV_FREE_PLAIN_LIST(PQMTable)
TQV_FREE_PLAIN_LIST(ServiceItem)
TQV_FREE_PLAIN_LIST(ArchiveResponseItem)
TQV_FREE_PLAIN_LIST(UserSettingItem)
#undef TQV_FREE_PLAIN_LIST

void FreeContent(InputDataConfigContent* content) {
  // Each field is nulled as its chain is handed over, so the content can be filled or freed again.
  FreeChain(std::exchange(content->signals, nullptr));
  FreeChain(std::exchange(content->messages, nullptr));
  FreeChain(std::exchange(content->auxSignals, nullptr));
  FreeChain(std::exchange(content->gpsSignals, nullptr));
}

void FreeContent(InfoConfigContent* content) {
  FreeChain(std::exchange(content->summaryItems, nullptr));
  FreeChain(std::exchange(content->parameterItems, nullptr));
  FreeChain(std::exchange(content->reservedItems, nullptr));
  FreeChain(std::exchange(content->valueItems, nullptr));
  FreeChain(std::exchange(content->branchItems, nullptr));
}

// These records come from calloc, so they go back through free, not delete. The caller has to
// clear its own pointer.
void FreeHmiGauges(HmiGaugeConfig* gauge) {
  while (gauge != nullptr) {
    HmiGaugeConfig* next = gauge->next;
    std::free(gauge);
    gauge = next;
  }
}

namespace {

// Frees what one chain node holds and clears it, its link included.
void EmptyScoreNode(HmiScoreConfig* node) {
  // The loop takes the addresses of the heads so that it can null each one in the node.
  for (HmiGaugeConfig** level : {&node->Liv1, &node->Liv2, &node->Liv3Dx, &node->Liv3Sx}) {
    FreeHmiGauges(std::exchange(*level, nullptr));
  }
  std::free(std::exchange(node->VkrBlock, nullptr));
  *node = HmiScoreConfig{};
}

}  // namespace

// The first node belongs to the caller and is only emptied, the later ones are emptied and freed.
void FreeHmiChain(HmiScoreConfig* first) {
  // Taken before EmptyScoreNode, which clears the link and would lose the rest of the chain.
  HmiScoreConfig* node = first->next;
  EmptyScoreNode(first);
  while (node != nullptr) {
    HmiScoreConfig* next = node->next;
    EmptyScoreNode(node);
    std::free(node);
    node = next;
  }
}
