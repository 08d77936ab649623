// Freeing the configuration lists.
#include <tqv/config_records.h>

namespace {

template <class Node>
void FreeChain(Node* node) {
  while (node != nullptr) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}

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
#undef TQV_FREE_PLAIN_LIST
