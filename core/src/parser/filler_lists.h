// How the settings fillers build the lists they hand out: a list that
// starts in a field of the caller's record, or a chain whose first node is
// the caller's record itself. Nodes come from NewSettingsNode and belong to
// the caller.
#pragma once

#include "parser_texts.h"

// Appends new nodes to a list whose first link is `head` (set to none first).
template <class Node>
class ListAppender {
 public:
  explicit ListAppender(Node*& head) : link_(&head) { head = nullptr; }
  // A new zeroed node linked at the end, or null when memory is out.
  Node* Append() {
    Node* node = NewSettingsNode<Node>();
    if (node == nullptr) return nullptr;
    *link_ = node;
    link_ = &node->next;
    return node;
  }

 private:
  Node** link_;
};

// Hands out the caller's first node, then new nodes linked behind the one
// before. A whole-record copy into a node must clear the link it copied
// at once (CopyRecord), so a node never leads into the configuration.
template <class Node>
class ChainFiller {
 public:
  explicit ChainFiller(Node* first) : first_(first) {}
  Node* Next() {
    if (tail_ == nullptr) {
      tail_ = first_;
      first_->next = nullptr;
      return first_;
    }
    Node* node = NewSettingsNode<Node>();
    if (node == nullptr) return nullptr;
    tail_->next = node;
    tail_ = node;
    return node;
  }

 private:
  Node* first_;
  Node* tail_ = nullptr;
};

// A whole copy of a configuration record with its link cleared.
template <class Record>
void CopyRecord(Record& into, const Record& from) {
  into = from;
  into.next = nullptr;
}
