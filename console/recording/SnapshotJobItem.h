#pragma once
// A stored snapshot job as an item of the trees: read back from its record (which fixes its
// type, name and picture), put below the node it was made for and shown there.
//
// Main window's thread only.

class CConsoleModel;
class CSourceNode;
struct SnapshotJob;

// The new item, or null when the record cannot be read or the parent takes no items (the
// record then stays, as one the next start cannot place is kept too).
CSourceNode* AddSnapshotJobItem(CConsoleModel& model, CSourceNode* parent, const SnapshotJob& job);
