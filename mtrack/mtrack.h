// Track information: what one pass over a MIDI file learns about each track.
#ifndef MTRACK_MTRACK_H
#define MTRACK_MTRACK_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "quorel.h"

// "MULTICHANNEL", "NOCHANNEL", or the channel shown as 1 to 16 in a static
// buffer that the next call overwrites.
const char* channeltext(int16_t channel);

// What the scan learned about one track. Values are -1 until seen.
class TrackInfo {
public:
    TrackInfo();
    ~TrackInfo();

    TrackInfo(const TrackInfo&) = delete;
    TrackInfo& operator=(const TrackInfo&) = delete;

    // The track's name, or an empty text; never null.
    const char* name() const;
    // Replaces the name with at most length bytes of text, cut at its first
    // zero byte; a negative length means up to the terminating zero. False
    // when the name cannot be allocated; it is empty then.
    bool setname(const char* text, int16_t length);

    int16_t channel_;
    int16_t program_[16];
    int16_t volume_[16];
    int16_t balance_[16];
    int16_t chorus_[16];
    int16_t reverb_[16];
    uint16_t used_[16];
    int32_t startpos_;   // position of the chunk's "MTrk"
    int32_t length_;

private:
    std::unique_ptr<char[]> name_;
};

// A reader that scans a whole file at construction and keeps one record
// per track, the file's last tempo and time signature.
class TrackList : public MidiRead {
public:
    explicit TrackList(const char* filename);
    ~TrackList() override;

    // The record of track n (from 1), or null when there is none.
    TrackInfo* track(int16_t n) const;

    int16_t getformat() const { return format_; }
    int16_t getunitsperbeat() const { return unitsperbeat_; }
    int32_t gettempo() const { return tempo_; }
    int16_t getnumerator() const { return numerator_; }
    int16_t getdenominator() const { return denominator_; }
    // False when no valid header was found: the file is not a MIDI file.
    bool headerread() const { return headerread_; }
    // True once an error was reported: the file is damaged.
    bool errorseen() const { return errorseen_; }

    void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override;
    void trackstart(int16_t track, uint32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void text(int16_t type, int32_t length, const char* type_name,
              const uint8_t* data) override;
    void endoftrack() override;
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override;
    void tempo(uint32_t msperbeat) override;
    void keysig(int16_t sharpsflats, int16_t minor) override;
    void program(int16_t channel, int16_t program) override;
    void control(int16_t channel, int16_t controller, int16_t value) override;
    void volume(int16_t channel, int16_t value) override;
    void balance(int16_t channel, int16_t value) override;
    void reverb(int16_t channel, int16_t value) override;
    void chorus(int16_t channel, int16_t value) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void finished() override;
    void error(const char* message) override;

    // The listing; a null stream means standard output.
    virtual void printtrack(int16_t n, FILE* stream, bool detailed);      // 63
    virtual void print(FILE* stream, bool detailed);                       // 64
    virtual void printchannel(int16_t n, int16_t channel, FILE* stream,
                              bool detailed);                              // 65

protected:
    int32_t tempo_;
    int16_t numerator_;
    int16_t denominator_;
    std::unique_ptr<std::unique_ptr<TrackInfo>[]> tracks_;

private:
    // The record of the track being scanned, or null.
    TrackInfo* current() const;
    // The record of the track being scanned when channel is 0 to 15, with
    // the channel marked used; otherwise null.
    TrackInfo* usedchannel(int16_t channel) const;
    void printdetailedheader(FILE* out) const;

    int16_t tablesize_ = 0;   // entries of tracks_
    int32_t chunkend_ = 0;    // where the chunk being scanned ends
    bool headerread_ = false;
    bool errorseen_ = false;
};

#endif
