// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/CopiedFormats.h"

#include "core/system/Contained.h"
#include "core/files/PathHelpers.h"
#include "core/media/MediaInfo.h"

#include <QFile>

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/xiphcomment.h>

#include <exception>

namespace {
using namespace TagLib;

// One row per format. The name matches user text and file endings, and the other three strings are
// compared with MediaInfo's facts in HoldsCopiedFormat.
struct CopiedFormatRule {
    CopiedFormat format;
    const char *name;      // as users name it, and its files' ending
    const char *container; // MediaInfo's General Format
    const char *audio;     // MediaInfo's Audio Format
    const char *profile;   // MediaInfo's Audio Format_Profile; empty: any
};

// CopiedFormatNames lists the rows in this order.
constexpr CopiedFormatRule rules[] = {
    {CopiedFormat::Mp3, "mp3", "MPEG Audio", "MPEG Audio", "Layer 3"},
    {CopiedFormat::Flac, "flac", "FLAC", "FLAC", ""},
};

const CopiedFormatRule &ruleOf(CopiedFormat format)
{
    for (const CopiedFormatRule &rule : rules)
        if (rule.format == format)
            return rule;
    // Each enum value has a row above, so this line is reached only for a value outside the enum,
    // which gets the MP3 row.
    return rules[0];
}

// The field's name in an ID3v2 TXXX frame and in a Vorbis comment.
const String recordField("TUNEMILL_SOURCE");

StringList fieldsOf(const SourceRecord &record)
{
    // Each field becomes one value of a multi-value tag, kept in SourceRecordFields' order: the
    // text list of one TXXX frame, or repeated Vorbis fields of one name.
    StringList values;
    for (const QString &field : SourceRecordFields(record))
        values.append(String(field.toStdWString()));
    return values;
}

std::optional<SourceRecord> recordOf(const StringList &values)
{
    // An empty list means no record; otherwise the values are handed to SourceRecordFromFields in
    // their stored order.
    if (values.isEmpty())
        return std::nullopt;
    QStringList fields;
    for (const String &value : values)
        fields << QString::fromStdWString(value.toWString());
    return SourceRecordFromFields(fields);
}

ID3v2::UserTextIdentificationFrame *recordFrame(ID3v2::Tag &tag)
{
    // Only TXXX frames whose description is the record field are matched, and the first one is
    // returned. Other user text frames are left alone.
    for (ID3v2::Frame *frame : tag.frameList("TXXX"))
        if (auto *text = dynamic_cast<ID3v2::UserTextIdentificationFrame *>(frame); text && text->description() == recordField)
            return text;
    return nullptr;
}
}

std::optional<CopiedFormat> CopiedFormatNamed(const QString &name)
{
    // The match ignores case, so "MP3" and "Flac" are both taken.
    for (const CopiedFormatRule &rule : rules)
        if (name.compare(QLatin1String(rule.name), Qt::CaseInsensitive) == 0)
            return rule.format;
    return std::nullopt;
}

QString CopiedFormatNames()
{
    QStringList names;
    for (const CopiedFormatRule &rule : rules)
        names << QLatin1String(rule.name);
    return names.join(QStringLiteral(", "));
}

QString NameOfCopiedFormat(CopiedFormat format)
{
    return QLatin1String(ruleOf(format).name);
}

std::optional<CopiedFormat> CopiedFormatOfName(const QString &path)
{
    const QString name = FileNameOfPath(path, QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 refuses a name with no dot or with only a leading one (".mp3"). Only the text after
    // the last dot counts, so "a.b.FLAC" is FLAC.
    return dot > 0 ? CopiedFormatNamed(name.mid(dot + 1)) : std::nullopt;
}

bool HoldsCopiedFormat(const InputFacts &facts, CopiedFormat format)
{
    const CopiedFormatRule &rule = ruleOf(format);
    // All three must match exactly, but an empty profile in the rule matches any profile. So FLAC
    // is judged by container and audio format alone, while MP3 also needs "Layer 3".
    return facts.container == QLatin1String(rule.container) && facts.audioFormat == QLatin1String(rule.audio)
        && (!*rule.profile || facts.audioProfile == QLatin1String(rule.profile));
}

bool WriteCopyRecord(const QString &path, CopiedFormat format, const SourceRecord &record)
{
    try {
        const QByteArray file = QFile::encodeName(path);
        // false opens the file for writing; a file that could be opened only read-only is refused
        // before it is parsed.
        FileStream stream(file.constData(), false);
        if (!stream.isOpen() || stream.readOnly())
            return false;
        if (format == CopiedFormat::Mp3) {
            // false: audio properties are not read, since only the tags are needed.
            MPEG::File copy(&stream, ID3v2::FrameFactory::instance(), false);
            if (!copy.isValid())
                return false;
            // true creates an ID3v2 tag when the file has none.
            ID3v2::Tag *tag = copy.ID3v2Tag(true);
            // Each earlier record frame is removed, and deleted by removeFrame, until none is
            // left, so the saved tag holds exactly one record.
            while (ID3v2::UserTextIdentificationFrame *old = recordFrame(*tag))
                tag->removeFrame(old);
            // The tag owns the frame once addFrame has taken it.
            auto *frame = new ID3v2::UserTextIdentificationFrame(String::UTF8);
            frame->setDescription(recordField);
            frame->setText(fieldsOf(record));
            tag->addFrame(frame);
            // The tag keeps its version: a player that reads only ID3v2.3
            // still reads the rest; an ID3v1 or APE tag stays as it is.
            const ID3v2::Version version = tag->header()->majorVersion() == 3 ? ID3v2::v3 : ID3v2::v4;
            // Only the ID3v2 tag is written: StripNone keeps ID3v1 and APE tags, and
            // DoNotDuplicate keeps their values from being copied in. Any version but 2.3,
            // including a fresh tag, is written as ID3v2.4.
            return copy.save(MPEG::File::ID3v2, File::StripNone, version, File::DoNotDuplicate);
        }
        // Every format other than Mp3 is treated as FLAC.
        FLAC::File copy(&stream, ID3v2::FrameFactory::instance(), false);
        if (!copy.isValid())
            return false;
        Ogg::XiphComment *comment = copy.xiphComment(true);
        // Old values are removed first. addField with false appends rather than replaces, so each
        // field becomes its own entry, in order.
        comment->removeFields(recordField);
        for (const String &value : fieldsOf(record))
            comment->addField(recordField, value, false);
        return copy.save();
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<SourceRecord> ReadCopyRecord(const QString &path, CopiedFormat format)
{
    try {
        const QByteArray file = QFile::encodeName(path);
        // true opens the file read-only, so reading a record never changes the file.
        FileStream stream(file.constData(), true);
        if (!stream.isOpen())
            return std::nullopt;
        if (format == CopiedFormat::Mp3) {
            MPEG::File copy(&stream, ID3v2::FrameFactory::instance(), false);
            // false: no tag is created when the file has none, and a file TagLib cannot parse has
            // none either.
            ID3v2::Tag *tag = copy.isValid() ? copy.ID3v2Tag(false) : nullptr;
            const ID3v2::UserTextIdentificationFrame *frame = tag ? recordFrame(*tag) : nullptr;
            if (!frame)
                return std::nullopt;
            // fieldList starts with the frame's description; dropping it leaves the values just as
            // fieldsOf wrote them.
            StringList values = frame->fieldList();
            if (!values.isEmpty())
                values.erase(values.begin()); // the description
            return recordOf(values);
        }
        FLAC::File copy(&stream, ID3v2::FrameFactory::instance(), false);
        Ogg::XiphComment *comment = copy.isValid() ? copy.xiphComment(false) : nullptr;
        if (!comment || !comment->contains(recordField))
            return std::nullopt;
        // The field names' values come back in the order they were added by WriteCopyRecord.
        return recordOf(comment->fieldListMap()[recordField]);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<SourceRecord> RecordOfCopy(const QString &path, CopiedFormat format)
{
    // The record crosses back from the child as bytes: its fields joined by NUL and encoded in
    // UTF-8, then split again below.
    const ContainedResult read = RunContained([&path, format]() -> QByteArray {
        const std::optional<SourceRecord> record = ReadCopyRecord(path, format);
        // No field holds a NUL: they are file names, digests and numbers.
        return record ? SourceRecordFields(*record).join(QChar(0)).toUtf8() : QByteArray();
    });
    // Both give none: a child that gave no answer, and an empty answer, which is what
    // ReadCopyRecord's none becomes.
    if (!read.answered() || read.answer.isEmpty())
        return std::nullopt;
    return SourceRecordFromFields(QString::fromUtf8(read.answer).split(QChar(0)));
}
