#pragma once

#include "loader/tags/QvxTagObserver.h"

class MovieLoadForExport;

// The converter's tag observer (state 14): hands every tag that a load reports to the
// load's tag lists and prints the bind progress of the movie.
class ExportTagObserver : public QvxTagObserver
{
public:
    explicit ExportTagObserver(MovieLoadForExport* owner) : m_owner(owner) {}

    // "%3d%%" and four backspaces, unless the run is quiet, only informs or hides its
    // progress.
    void OnProgress(const QvxBindProgress& progress) override;
    void OnTag(const QvxTagRecord& record, int insideSprite) override;

    // The load that owns the observer ends before the loader does; afterwards reports
    // are dropped.
    void Detach() { m_owner = nullptr; }

protected:
    ~ExportTagObserver() override = default;

private:
    MovieLoadForExport* m_owner;
};
