// The Location tab of the object editor (feature type and map position of
// a location) and the Browse Position Database dialog that picks a named
// position from a position database under the home folder.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "kel/gis/gisobj.h"
#include "kel3/editor/editorpage.h"

class KelWindowContext;
class GISDbInstance;
class KelLogicalLocation;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class KelLocationPage : public KelEditorPage {
public:
    enum {
        IDD = 137,
        IDC_FEATURE_TYPE = 1029,
        IDC_POSITIONED = 1031,
        IDC_LATITUDE = 1034,
        IDC_LONGITUDE = 1035,
        IDC_BROWSE = 1036,
    };

    KelLocationPage(const KelWindowContext& context, KelLogicalLocation* location,
                    QWidget* parent = nullptr);

    bool OnInitDialog();
    void enablePositionFields();
    void OnBrowse();

    QComboBox* featureTypeList() const { return featureType; }
    QCheckBox* positionedBox() const { return positioned; }
    QLineEdit* latitudeEdit() const { return latitude; }
    QLineEdit* longitudeEdit() const { return longitude; }
    int getInitialFeatureIndex() const { return initialFeatureIndex; }
    // True when the coordinates were typed or browsed since the page
    // opened, or the location was not positioned: only then is the
    // position written, so an OK without edits keeps every stored digit.
    bool isPositionEdited() const;

    // The text of a coordinate: the shortest one that reads back to it.
    static QString coordinateText(double degrees);
    // The location's map position, read without touching the stored shapes
    // (asking the location itself names its point after it, which would
    // change the saved file).
    bool readPosition(const KelLogicalLocation& location, GISPoint& point) const;
    // The degrees of a text; none for a text that is not a number.
    static std::optional<double> parseCoordinate(const QString& text);

private:
    void addFeatureEntry(const QString& text, int code);

    KelLogicalLocation* location;
    std::vector<std::pair<QString, QVariant>> featureEntries;
    QString featureToSelect;
    int initialFeatureIndex = -1;
    bool wasPositioned = false;
    bool browsed = false;

    QComboBox* featureType;
    QCheckBox* positioned;
    QLineEdit* latitude;
    QLineEdit* longitude;
    QPushButton* browse;
};

class KelBrowsePositionDlg : public QDialog {
public:
    enum {
        IDD = 179,
        IDC_DATABASE = 1064,
        IDC_BROWSE = 1063,
        IDC_RANGE = 1062,
        IDC_POSITION = 1010,
    };

    KelBrowsePositionDlg(const KelWindowContext& context, QWidget* parent = nullptr);
    ~KelBrowsePositionDlg() override;

    bool OnInitDialog();
    void OnOK();
    void OnBrowse();
    void loadDatabase();
    void fillPositions();
    int exec() override;

    // The chosen position; none when OK was pressed without a position.
    const std::optional<GISPoint>& getPoint() const { return point; }
    // The home folder's "data/gis/gns/".
    std::string positionFolder() const;

private:
    const KelWindowContext& context;
    std::unique_ptr<GISDbInstance> database;
    std::optional<GISPoint> point;
    bool initialised = false;

    QLineEdit* file;
    QComboBox* range;
    QComboBox* positions;
};
