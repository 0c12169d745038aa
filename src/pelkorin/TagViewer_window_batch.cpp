// An ALL batch's saves in hand: each found again and read on the batch's
// work queue, recorded in the batch's order on the window's thread, made
// durable a group at a time with one sync, written on the queue, and
// reported in order, its trace lines where a save on the spot would print
// them.
#include "TagViewer_window.h"

#include "Mp3Tag.h"

#include <JournalEntry.h>
#include <Termination.h>
#include <TraceOrder.h>

#include <string.h>
#include <utility>

// Takes the batch's saves on as far as they have come without waiting:
// records in order those whose files were read, makes a group durable with
// one sync and hands their writes, reports in order those written. With
// `all`, or when as many saves are in hand as a batch may hold, it waits:
// for all of them, or until one is reported. The hold on ending goes with
// the last.
void TagViewer_window::advance_saves(bool all)
{
    bool full = pending.size() >= kSavesInFlight;
    while (!pending.empty()) {
        while (recorded < pending.size() && saves->Ended(pending[recorded]->job)) {
            pending_save* save = pending[recorded].get();
            save->recorded = record_save(save, false);
            save->job = 0;
            recorded++;
        }
        // A sync that has returned: the saves it covers may be written.
        if (sync_job != 0 && saves->Ended(sync_job)) {
            status_t durable = sync->Finish();
            sync_job = 0;
            // The group's writes go in bunches of their own: a read of a
            // file that waits (for a lock another editor holds) does not
            // hold back the writes of files already recorded.
            saves->Send();
            for (size_t end = synced + syncing; synced < end; synced++) {
                pending_save* save = pending[synced].get();
                if (!save->recorded)
                    continue;
                if (durable != B_OK) {
                    save->recorded = false;
                    save->read_status = durable;
                    continue;
                }
                save->job = saves->Hand([save] { write_save(save, true); });
            }
            syncing = 0;
            saves->Send();
        }
        // The first save not yet durable is the one to wait for: its sync
        // comes now rather than after more are read. The sync waits on a
        // thread of its own while more are recorded.
        bool frontWaits = synced == 0 && recorded > 0 && (all || full);
        if (sync_job == 0 && recorded > synced &&
            (recorded - synced >= kSavesPerSync || frontWaits)) {
            sync.reset(new BJournalSync);
            sync->Start();
            syncing = recorded - synced;
            BJournalSync* started = sync.get();
            sync_job = saves->Hand([started] { started->Run(); }, true);
        }
        while (!pending.empty() && synced > 0 &&
               (pending.front()->job == 0 || saves->Ended(pending.front()->job))) {
            std::unique_ptr<pending_save> save = std::move(pending.front());
            auto named = pending_paths.find(save->ref.path());
            if (named != pending_paths.end())
                pending_paths.erase(named);
            pending.pop_front();
            recorded--;
            synced--;
            trace_report_begin();
            if (save->recorded)
                report_save(save.get());
            else if (save->read_status != B_OK)
                refuse_save(save.get(), save->read_status);
            trace_report_end();
            if (save->tag != tag)
                delete save->tag;
            full = false;
        }
        if (pending.empty())
            break;
        if (!all && !full)
            return;
        // The oldest save's job is the one the next report waits for.
        pending_save* front = pending.front().get();
        if (front->job != 0)
            saves->WaitFor(front->job);
        else if (sync_job != 0)
            saves->WaitFor(sync_job);
    }
    tag_pending = false;
    release_termination();
}

// The rest of a batch's saves, up to their reports.
void TagViewer_window::write_pending()
{
    if (!pending.empty())
        advance_saves(true);
}

// Before the load of a batch's next file: when that file is one of the saves
// in hand, they are written first, so that the load finds what was saved.
void TagViewer_window::write_pending_of(const entry_ref& ref)
{
    if (pending_paths.count(ref.path()) != 0)
        write_pending();
}
