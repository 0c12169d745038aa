/*
 * Keeps pointers in a vector and never deletes what they point to, so items outlive RemoveItem,
 * MakeEmpty and the list itself.
 */
#include "List.h"

BList::BList(int32 blockSize)
{
    if (blockSize > 0)
        fItems.reserve(static_cast<size_t>(blockSize));
}

bool BList::AddItem(void* item)
{
    fItems.push_back(item);
    return true;
}

bool BList::AddItem(void* item, int32 index)
{
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    return true;
}

void* BList::RemoveItem(int32 index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    void* item = fItems[static_cast<size_t>(index)];
    // Later items move down by one index.
    fItems.erase(fItems.begin() + index);
    return item;
}

void BList::MakeEmpty()
{
    fItems.clear();
}

void* BList::ItemAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[static_cast<size_t>(index)];
}
