// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photos of the review window, one row each: the photo's tile as it
// displays today, turned as it will display after the run once a move is
// planned, the move in words, whether the move can be made without loss
// and, once asked for, the turn read from the picture; together they make
// the plan the window saves and hands on.
#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QSortFilterProxyModel>
#include <QThreadPool>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/plan_file.h"
#include "suggest/suggest_run.h"
#include "imaging/orientation.h"
#include "ui/edge_facts.h"

namespace tolvenor {

// What a button or key of the review window does to a photo's planned move.
enum class TReviewAction { TurnLeft, TurnRight, HalfTurn, FlipLeftRight, FlipTopBottom, AsCamera, LeaveAsIs };

// The entry planned for a photo after `action`: a turn or flip follows the
// move planned so far, "as the camera recorded" and "leave as is" replace it.
TPlanEntry AfterAction(TPlanEntry entry, TReviewAction action);

// Whether the entry changes the photo at all.
bool Planned(const TPlanEntry& entry);

// The planned move as a tile shows it: "turn right", "half turn", "flip
// left-right, turn left", "as the camera recorded", "turn 37 clockwise";
// empty for none.
QString MoveWords(const TPlanEntry& entry);

// `tile`, as the photo displays today, as it will display after `entry`.
QImage TileAfter(const QImage& tile, const TPlanEntry& entry);

// How the main window's choices turn the photos: lossless asked for and in
// effect, and the outputs made to stand upright (orientation 1) rather than
// keeping their EXIF orientation.
struct TReviewTurn {
    bool Lossless = false;
    bool Upright = false;
};

// Why `entry` cannot be made without loss on the photo `facts` describe
// (nothing for a photo that cannot be read, which the run reports itself),
// turned as `turn` says ("a turn by 37 degrees ...", the edges' reason), or
// nothing when it can or no loss-free turn is asked for.
std::optional<std::string> LossReason(const std::optional<TEdgeFacts>& facts, const TPlanEntry& entry,
                                      TReviewTurn turn);

// The entry of a photo whose suggested clockwise `turn` is accepted: that
// turn alone, as the plan line {"path": ..., "rotate": turn} that
// tolvenor-cli --suggest gives turns it.
TPlanEntry AfterSuggestion(const TPlanEntry& entry, int turn);

// A suggested turn as its tile's badge says it: "↻90 faces", "↻180 text",
// "↺90 faces" (a quarter turn left); empty for an abstention and for a
// photo that stands upright already, which have nothing to accept.
QString SuggestionBadge(const TSuggestion& suggestion);

class TReviewModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        MoveWordsRole = Qt::UserRole + 1,  // QString
        LossRole,                          // QString, empty when lossless or not asked for
        PlannedRole,                       // bool
        FailureRole,                       // QString: why there is no tile
        LoadedRole,                        // bool: the tile, or its failure, has come
        PathRole,                          // QString: the whole path
        SuggestionRole,                    // QString: the badge, empty when none or not shown
        SuggestionTipRole,                 // QString: the suggestion in words, or why there is none
        SuggestionTakenRole,               // bool: the planned move is the suggested turn
    };

    explicit TReviewModel(QObject* parent = nullptr);
    // Waits for the photos' checks in work.
    ~TReviewModel() override;

    // The photos of `folder` (full paths below it, in the order shown), none
    // planned.
    void SetPhotos(const std::string& folder, const std::vector<std::string>& files);
    void SetTurn(TReviewTurn turn);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The action on each of the rows.
    void Apply(const std::vector<int>& rows, TReviewAction action);
    // Every planned entry, in the order shown.
    std::vector<TPlanEntry> Plan() const;
    int PlannedCount() const;
    int LoadedCount() const;
    // Whether a photo's edges are being read to tell a lossless move.
    bool CheckingEdges() const;
    QString FilePath(int row) const;

    // Whether the tiles show their suggestions. Shown or not, a suggestion
    // once worked out is kept for the photos listed.
    void ShowSuggestions(bool shown);
    bool SuggestionsShown() const { return suggestions_shown_; }
    // Starts working out the suggestions of the photos of `rows`, in that
    // order, whose tiles have come and who have none yet, as far as the
    // workers are free; a suggestion's end asks for more (MoreSuggestions).
    void Suggest(const std::vector<int>& rows);
    // Whether every photo with a tile has its suggestion.
    bool SuggestionsDone() const;
    // The photos of `rows` whose suggested turn is not their planned move.
    int SuggestionsToAccept(const std::vector<int>& rows) const;
    // Plans the suggested turn for each photo of `rows` with a badge; the
    // others keep their moves.
    void AcceptSuggestions(const std::vector<int>& rows);

public slots:
    // From the thumbnail loader.
    void TileFinished(const QString& file, const QImage& tile, QSize original, const QString& failure);
    void EdgesFound(const QString& file, const std::optional<tolvenor::TEdgeFacts>& facts);

signals:
    void PlanChanged();
    // A suggestion came: the workers can take more, the counts changed.
    void MoreSuggestions();

private:
    struct TPhoto {
        QString File;
        TPlanEntry Entry;  // Path relative to the folder
        QImage Tile;
        QString Failure;
        bool Loaded = false;
        // Made when first asked for, again after the move or the turn changed.
        mutable std::optional<QImage> Shown;
        mutable std::optional<QString> Loss;
        // Read once, when a loss-free move is first planned for the photo.
        std::optional<TEdgeFacts> Edges;
        bool EdgesAsked = false;
        bool EdgesKnown = false;
        // Worked out once, when first asked for with the tile there.
        std::optional<TSuggestedPhoto> Suggested;
        bool SuggestionAsked = false;
    };
    QString SuggestionTip(const TPhoto& photo) const;
    void SuggestionRead(std::uint64_t photos, int row, const TSuggestedPhoto& suggested);
    // Reads the photos' edge facts on a worker where a loss-free move is
    // planned for them and they are not known or asked for yet.
    void AskEdges(const std::vector<int>& rows);
    void EdgesRead(std::uint64_t photos, int row, const std::optional<TEdgeFacts>& facts);

    std::vector<TPhoto> photos_;
    QHash<QString, int> rows_;  // each photo's row, by its file
    std::uint64_t photo_lists_ = 0;  // the lists of photos set, so a late check is dropped
    TReviewTurn turn_;
    std::string root_;  // the folder, ending in "/"
    bool suggestions_shown_ = false;
    int suggesting_ = 0;  // suggestions in work
    QThreadPool checks_;
    QThreadPool suggestions_;
};

// The rows of a TReviewModel, or only those with a planned move.
class TPlannedFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetPlannedOnly(bool only);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    bool planned_only_ = false;
};

}  // namespace tolvenor
