// A growable list of untyped pointers.
#pragma once

#include "SupportDefs.h"
#include <vector>

class BList {
public:
    explicit BList(int32 blockSize = 20);

    bool AddItem(void* item);
    bool AddItem(void* item, int32 index);
    void* RemoveItem(int32 index);
    void MakeEmpty();

    // Null for any index outside 0 .. CountItems() - 1.
    void* ItemAt(int32 index) const;
    int32 CountItems() const { return static_cast<int32>(fItems.size()); }
    bool IsEmpty() const { return fItems.empty(); }

private:
    std::vector<void*> fItems;
};
