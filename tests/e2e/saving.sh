#!/bin/bash
# Saving through the real editor where it can go wrong: big files around slice
# and page sizes, and one of 100 MB with a key typed, come back byte for byte;
# so do UTF-16 files with lone surrogates, as U+FFFD; a file-size limit, a full
# disk and a folder that refuses new files end in the write error or an
# in-place save, never in a damaged file or a dead editor. Hard links,
# extended attributes and ACLs survive a save, and so does another user's file
# in a sticky folder.
source "$(dirname "$0")/lib.sh"

D="$W/docs"
mkdir -p "$D"
chmod 0755 "$D"

# big_file PATH SIZE: a UTF-8 file with a mark, Japanese lines of 32 bytes with
# CR LF, ending in CR LF, of exactly SIZE bytes.
big_file() {
    local lines=$((($2 - 3 - 2) / 32))
    local last=$(($2 - 3 - lines * 32 - 2))
    {
        printf '\xef\xbb\xbf'
        yes '日本語のテキストabcdef' | head -n "$lines" | sed 's/$/\r/'
        head -c "$last" /dev/zero | tr '\0' 'z'
        printf '\r\n'
    } >"$1"
}

# save_as PATH [overwrite]: File > Save As to PATH, answering Yes to the overwrite question.
save_as() {
    file_dialog s 名前を付けて保存 || { fail "File > Save As showed no dialog"; return 1; }
    enter_name "$1"
    [ "${2:-}" = overwrite ] && overwrite_answer alt+y
    win_gone "$DLG" 30 || { fail "the save dialog stayed for $1"; keys Escape; return 1; }
}

# error_box NAME: the error box shows (its text is kept as a screenshot) and Return dismisses it.
error_box() {
    if ! find_box '^ $' 30; then
        fail "$1: no error box"
        return 1
    fi
    pass "$1: the error box shows"
    shot "$1" "$BOX"
    activate_box
    keys Return
    box_gone '^ $' || fail "$1: Return did not dismiss the error box"
}

new_app_dir
start_app || finish

# Big files: the last line break must neither grow nor vanish.
for size in 4194304 6294976 8388611; do
    big_file "$D/big-$size.txt" "$size"
    open_path "$D/big-$size.txt" || continue
    save_as "$D/saved-$size.txt" || continue
    poll 20 test -s "$D/saved-$size.txt"
    if cmp -s "$D/big-$size.txt" "$D/saved-$size.txt"; then
        pass "a $size-byte file ending in CR LF comes back byte for byte"
    else
        fail "a $size-byte file changed on Open and Save As: $(cmp "$D/big-$size.txt" "$D/saved-$size.txt" 2>&1 | head -c 200)"
    fi
    rm -f "$D/big-$size.txt" "$D/saved-$size.txt"
done

# A 100 MB file: a key at the start, where the caret is after opening, and the
# saved file is the old one with that key in front.
big_file "$D/huge.txt" 104857600
if open_path "$D/huge.txt"; then
    focus_main
    keys Q
    save_as "$D/huge-saved.txt"
    poll 30 test -s "$D/huge-saved.txt"
    if cmp -s <(printf '\xef\xbb\xbfQ'; tail -c +4 "$D/huge.txt") "$D/huge-saved.txt"; then
        pass "a 100 MB file takes a key at its start and saves with only that key added"
    else
        fail "the 100 MB file came back changed: $(cmp <(printf '\xef\xbb\xbfQ'; tail -c +4 "$D/huge.txt") "$D/huge-saved.txt" 2>&1 | head -c 200)"
    fi
fi
rm -f "$D/huge.txt" "$D/huge-saved.txt"

# UTF-16 with unpaired surrogates between a pair: the store keeps them, and
# saving writes U+FFFD for each, the pair as one character.
printf '\xff\xfea\0\x00\xd8b\0\x3d\xd8\x00\xde\x00\xdc\r\0\n\0c\0' >"$D/lone.txt"
if open_path "$D/lone.txt"; then
    save_as "$D/lone-saved.txt"
    poll 10 test -s "$D/lone-saved.txt"
    check_bytes "lone surrogates of a UTF-16 file are saved as U+FFFD, the pair whole" "$D/lone-saved.txt" \
        '\xef\xbb\xbfa\xef\xbf\xbdb\xf0\x9f\x98\x80\xef\xbf\xbd\r\nc'
fi
rm -f "$D/lone.txt" "$D/lone-saved.txt"

# A mark and then bytes that are not UTF-8: the text shows, with U+FFFD where they were.
printf '\xef\xbb\xbfab\xffcd\r\nx\xe3\x81' >"$D/broken.txt"
open_path "$D/broken.txt" && check_text "a UTF-8 file with invalid bytes opens with U+FFFD" 'ab\xef\xbf\xbdcd\r\nx\xef\xbf\xbd'

# save_typed FILE TEXT: opens FILE, types TEXT at its end and saves it under its own name.
save_typed() {
    open_path "$1" || return 1
    focus_main
    keys ctrl+End
    type_text "$2"
    save_as "$1" overwrite
    poll 10 grep -q "$2" "$1"
}

# A file with a second name and an extended attribute is written in place: both
# names show the new text, and the attribute stays. A file with an ACL is
# replaced by one with the same ACL.
if command -v setfattr >/dev/null && command -v setfacl >/dev/null; then
    printf 'linked text' >"$D/linked.txt"
    ln "$D/linked.txt" "$D/second-name.txt"
    setfattr -n user.quorvel.note -v kept "$D/linked.txt"
    inode=$(stat -c %i "$D/linked.txt")
    if save_typed "$D/linked.txt" ' and more'; then
        check_bytes "a file with two names is saved" "$D/linked.txt" '\xef\xbb\xbflinked text and more'
        check_bytes "its other name shows the new text" "$D/second-name.txt" '\xef\xbb\xbflinked text and more'
        check_eq "it keeps its inode" "$(stat -c %i "$D/linked.txt")" "$inode"
        check_eq "its extended attribute stays" "$(getfattr --only-values -n user.quorvel.note "$D/linked.txt")" kept
    fi
    printf 'shared text' >"$D/acl.txt"
    chmod 0640 "$D/acl.txt"
    setfacl -m u:nobody:rw "$D/acl.txt"
    acl=$(getfacl -cp "$D/acl.txt")
    if save_typed "$D/acl.txt" ' and more'; then
        check_bytes "a file with an ACL is saved" "$D/acl.txt" '\xef\xbb\xbfshared text and more'
        check_eq "its ACL stays" "$(getfacl -cp "$D/acl.txt")" "$acl"
    fi
    check_eq "no recovery copy is left" "$(ls -A "$HOME/.local/state/quorvel/recovery" 2>/dev/null)" ""
    rm -f "$D/linked.txt" "$D/second-name.txt" "$D/acl.txt"
else
    log "no setfattr or setfacl (packages attr, acl): attributes and ACLs are not checked"
fi
kill_app

# A file-size limit of 1 MiB: saving 2 MB fails with the write error, the former
# file stays whole and the editor keeps running with the text.
new_app_dir
start_app prlimit --fsize=1048576 || finish
yes '0123456789abcdefghijklmnopqrstu' | head -c 2000000 >"$W/big-clip"
clip_set_file "$W/big-clip"
focus_main
keys ctrl+v
printf 'former contents' >"$D/limited.txt"
save_as "$D/limited.txt" overwrite
error_box write-error-file-size-limit
alive && pass "the editor survives the file-size limit" || fail "the file-size limit ended the editor"
check_bytes "the former file is whole after the failed save" "$D/limited.txt" 'former contents'
check_eq "no temporary file is left beside it" "$(ls -A "$D")" "$(printf 'broken.txt\nlimited.txt')"
kill_app

# As a user who may write a file but not its folder: the file is written in
# place, keeping its inode; on a full disk nothing changes and the error shows.
NOBODY_HOME="$W/nobody-home"
mkdir -p "$NOBODY_HOME/runtime"
chmod 0700 "$NOBODY_HOME/runtime"
chown -R nobody:nogroup "$NOBODY_HOME"
SHARED="$W/shared"
mkdir -p "$SHARED"
chmod 0755 "$SHARED"
printf 'old text' >"$SHARED/notes.txt"
chmod 0666 "$SHARED/notes.txt"
inode=$(stat -c %i "$SHARED/notes.txt")

new_app_dir
if ! setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    log "cannot run the editor as nobody here: in-place saves not checked"
    finish
fi
start_app setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$NOBODY_HOME" XDG_RUNTIME_DIR="$NOBODY_HOME/runtime" XDG_CONFIG_HOME="$NOBODY_HOME/.config" || finish
open_path "$SHARED/notes.txt" && check_text "nobody opened the shared file" 'old text'
keys ctrl+End
type_text ' and more'
save_as "$SHARED/notes.txt" overwrite
poll 10 grep -q more "$SHARED/notes.txt"
check_bytes "saved in place into a folder that refuses new files" "$SHARED/notes.txt" '\xef\xbb\xbfold text and more'
check_eq "the file keeps its inode" "$(stat -c %i "$SHARED/notes.txt")" "$inode"
check_eq "nothing else in the folder" "$(ls -A "$SHARED")" notes.txt
check_eq "no recovery copy is left" "$(ls -A "$NOBODY_HOME/.local/state/quorvel/recovery" 2>/dev/null)" ""

# Root's writable file in a folder anyone may write but only owners may replace
# in: Save As over it writes it in place, and it stays root's.
STICKY="$W/sticky"
mkdir -p "$STICKY"
chmod 1777 "$STICKY"
printf 'root text' >"$STICKY/roots.txt"
chmod 0666 "$STICKY/roots.txt"
inode=$(stat -c %i "$STICKY/roots.txt")
if save_typed "$STICKY/roots.txt" ' edited by nobody'; then
    check_bytes "nobody saved root's file in a sticky folder" "$STICKY/roots.txt" \
        '\xef\xbb\xbfroot text edited by nobody'
    check_eq "the file keeps its inode" "$(stat -c %i "$STICKY/roots.txt")" "$inode"
    check_eq "the file stays root's" "$(stat -c %U "$STICKY/roots.txt")" root
    check_eq "nothing else in the sticky folder" "$(ls -A "$STICKY")" roots.txt
    check_eq "no recovery copy is left" "$(ls -A "$NOBODY_HOME/.local/state/quorvel/recovery")" ""
fi

SMALL="$W/small"
mkdir -p "$SMALL"
if mount -t tmpfs -o size=64k,mode=0755 tmpfs "$SMALL" 2>/dev/null; then
    printf 'small old text' >"$SMALL/full.txt"
    chmod 0666 "$SMALL/full.txt"
    head -c 200000 "$W/big-clip" >"$W/mid-clip"
    clip_set_file "$W/mid-clip"
    focus_main
    keys ctrl+a ctrl+v
    save_as "$SMALL/full.txt" overwrite
    error_box write-error-full-disk
    alive && pass "the editor survives a full disk" || fail "a full disk ended the editor"
    check_bytes "a full disk leaves the former file whole" "$SMALL/full.txt" 'small old text'
    check_eq "nothing else on the full disk" "$(ls -A "$SMALL")" full.txt
    check_eq "no recovery copy is left after the failure" "$(ls -A "$NOBODY_HOME/.local/state/quorvel/recovery")" ""
    kill_app
    umount "$SMALL"
else
    log "cannot mount a small tmpfs here: the full disk is not checked"
fi
kill_app

finish
