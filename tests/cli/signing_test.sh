#!/bin/sh
# Command-line tests of signing in qarc media, with a certificate made on the spot: a disc
# signed through osslsigncode and through a command of the publisher's own, the signer in
# the checklists, the verify catching a changed byte, and every misuse of the signing
# options answered with one line, exit status 2 (7 for a wrong command line), nothing left
# behind, never "verified" and never the password. Usage: signing_test.sh QARC MAKE_TEST_STUB
set -u
QARC=$1
MAKE_STUB=$2
. "$(dirname "$0")/test_lib.sh"
begin_work signing
for tool in osslsigncode openssl python3; do
  command -v $tool > /dev/null || { echo "$tool is needed (bash scripts/install-deps.sh test)" >&2; exit 1; }
done

"$MAKE_STUB" stub.exe || { echo "cannot make the test stub" >&2; exit 1; }
mkdir payload
printf 'installer\n' > payload/install.exe
printf 'uninstaller\n' > payload/qxuninst.exe

# The publisher's certificate and key, its password in a file, and a second publisher's.
# A fixed serial number gives the signature the same length in every run (its padding
# is changed below).
PASSWORD=Pw-7c1d-never-shown
printf '%s\n' "$PASSWORD" > pass.txt
printf 'not the password\n' > wrong.txt
certificate() {  # certificate NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -set_serial 1 -subj "$2" -keyout "$1.key" -out "$1.pem" \
    2> /dev/null &&
    openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -out "$1.p12" -passout file:pass.txt
}
certificate publisher '/CN=Test Publisher/O=qsetup tests' || { echo "openssl cannot make a certificate" >&2; exit 1; }
SIGN="--sign-pkcs12 publisher.p12 --sign-password-file pass.txt"

# The password reaches osslsigncode as its file, never as an argument: a stand-in on PATH
# notes the arguments and runs the real one.
mkdir shim
cat > shim/osslsigncode << SHIM
#!/bin/sh
printf '%s\n' "\$@" >> "$WORK/osslsigncode-args.txt"
exec $(command -v osslsigncode) "\$@"
SHIM
chmod +x shim/osslsigncode

# ---- a signed disc -----------------------------------------------------------------------
PATH="$WORK/shim:$PATH" "$QARC" media --stub stub.exe --text 'Signed ...' signed payload $SIGN \
  > signed.out 2> signed.err || fail "signing: $(cat signed.err)"
grep -q "^  signature    signed by /CN=Test Publisher/O=qsetup tests, SHA256 hash matches the file, certificate not trusted" signed.out ||
  fail "signing: no signer in the checklist: $(cat signed.out)"
grep -q "^signed: verified" signed.out || fail "signing: not verified: $(cat signed.out)"
grep -qx -- -readpass osslsigncode-args.txt && grep -qx "pass.txt" osslsigncode-args.txt ||
  fail "the password file was not handed over: $(cat osslsigncode-args.txt)"
grep -q "$PASSWORD" osslsigncode-args.txt signed.out signed.err && fail "the password was shown"
# osslsigncode itself agrees: a signature whose hash is the file's.
osslsigncode verify -in signed/setup.exe > ossl.out 2>&1
current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' ossl.out)
calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' ossl.out)
[ -n "$current" ] && [ "$current" = "$calculated" ] || fail "osslsigncode disagrees: $(cat ossl.out)"
"$QARC" media --verify signed payload > verify.out 2> verify.err || fail "verify of the signed disc: $(cat verify.err)"
grep -q "^  signature    signed by /CN=Test Publisher" verify.out || fail "verify: no signer: $(cat verify.out)"
"$QARC" media --stub stub.exe -q unsigned payload || fail "an unsigned disc"
"$QARC" media --verify unsigned > unsigned.out 2>&1 || fail "verify of an unsigned disc: $(cat unsigned.out)"
grep -q "^  signature    unsigned$" unsigned.out || fail "unsigned: $(cat unsigned.out)"

# ---- the verify catches a change after signing -----------------------------------------
# tamper NAME WHERE FIX WORDS: one byte of copy/setup.exe inverted at WHERE (an offset, or
# sig25, sig50, sig75 for that far into the signature: its certificate, its signed
# attributes, its signed digest; sigend its last byte, padding when it has some; append: a
# byte added at the end instead); FIX=1 puts the header checksum right again, so that the
# signature alone has to catch it.
tamper() {
  rm -rf copy && cp -r signed copy
  python3 - copy/setup.exe "$2" "$3" << 'PY'
import struct, sys
path, where, fix = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
table, size = struct.unpack_from("<II", data, optional + 96 + 8 * 4)
if where == "append":
    data.append(0)
else:
    at = table + size - 1 if where == "sigend" else table + size * int(where[3:]) // 100 if where.startswith("sig") else int(where)
    data[at] ^= 0xFF
if fix:
    struct.pack_into("<I", data, optional + 64, 0)
    total = 0
    for (word,) in struct.iter_unpack("<H", bytes(data) + b"\0" * (len(data) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", data, optional + 64, total + len(data))
open(path, "wb").write(bytes(data))
PY
  "$QARC" media --verify copy payload > "$1.out" 2> "$1.err"
  got=$?
  [ "$got" -eq 2 ] || fail "tampered $1: exit $got, expected 2: $(cat "$1.out" "$1.err")"
  grep -q "verified" "$1.out" && fail "tampered $1: verified"
  grep -q -- "$4" "$1.err" || fail "tampered $1: no '$4' in: $(cat "$1.err")"
}
tamper code_checksum_right 600 1 "changed after it was signed"
tamper code_checksum_stale 600 0 "checksum"
for where in sig25 sig50 sig75 sig95 sigend; do
  tamper "signature_$where" $where 1 "signature"
done
tamper appended append 1 "added after its signature"
# The signed copy has padding after its signature, so sigend changed padding above.
python3 - signed/setup.exe << 'PY' || fail "the signed copy has no padding to change"
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
table, size = struct.unpack_from("<II", data, pe + 24 + 96 + 8 * 4)
der = data[table + 8:]
n = der[1] & 0x7F if der[1] & 0x80 else 0
length = (int.from_bytes(der[2:2 + n], "big") + 2 + n) if n else der[1] + 2
sys.exit(0 if size - 8 - length > 0 else 1)
PY

# ---- the publisher's own signer ---------------------------------------------------------
# The path reaches the command quoted, whatever it holds: a disc whose name has blanks, a
# quote and a command substitution is signed, and nothing else runs. {} stands for it
# bare and inside longer quoted words alike.
odd='odd disc $(touch INJECTED) ;x'"'"
"$QARC" media --stub stub.exe -q "$odd" payload --sign-command \
  'osslsigncode sign -pkcs12 publisher.p12 -readpass pass.txt -in {} -out '"'{}.new'"' >/dev/null && mv "{}.new" {}' \
  > own.out 2> own.err || fail "own signer: $(cat own.err)"
[ -f "$odd/setup.exe" ] && [ ! -e INJECTED ] || fail "own signer: the path changed the command: $(ls)"
"$QARC" media --verify "$odd" > own_verify.out 2>&1 && grep -q "signed by /CN=Test Publisher" own_verify.out ||
  fail "own signer: not verified as signed: $(cat own_verify.out)"

# On a terminal the publisher's signer shares it: a hardware token's PIN prompt is answered
# there (script(1) gives the run a terminal); without one it reads an empty input.
if command -v script > /dev/null 2>&1; then
  pin_signer='printf "PIN: "; read pin; [ "$pin" = 2468 ] || exit 9; echo "PIN taken"
    osslsigncode sign -pkcs12 publisher.p12 -readpass pass.txt -in {} -out "$1.new" > /dev/null && mv "$1.new" {}'
  printf '2468\n' | script -qec "'$QARC' media --stub stub.exe -q pin_disc payload --sign-command '$pin_signer'" \
    pin.log > /dev/null 2>&1
  grep -q "PIN taken" pin.log && [ -f pin_disc/setup.exe ] || fail "a signer asking on the terminal: $(cat pin.log)"
  "$QARC" media --stub stub.exe -q no_pin_disc payload --sign-command "$pin_signer" > no_pin.out 2> no_pin.err
  [ $? -eq 2 ] && grep -q "exit code 9" no_pin.err && [ ! -e no_pin_disc ] ||
    fail "a signer asking without a terminal: $(cat no_pin.err)"
fi

# ---- misuse: one line, its exit status, nothing left behind ----------------------------
certificate other '/CN=Someone Else' || exit 1
# Certificates with faults a publisher can mend: out of their dates (made by a minimal CA
# setup, which alone sets both dates), a certificate without its key, a leaf whose issuer
# is neither carried nor known, the same leaf with its chain.
mkdir ca && : > ca/index.txt && echo 01 > ca/serial
printf '[ca]\ndefault_ca = d\n[d]\ndatabase = ca/index.txt\nserial = ca/serial\nnew_certs_dir = ca\ndefault_md = sha256\npolicy = p\nunique_subject = no\n[p]\ncommonName = supplied\n' > ca.cnf
dated() {  # dated NAME FROM TO
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr" 2> /dev/null &&
    openssl ca -batch -config ca.cnf -selfsign -keyfile "$1.key" -in "$1.csr" -startdate "$2" -enddate "$3" \
      -out "$1.pem" 2> /dev/null &&
    openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -out "$1.p12" -passout file:pass.txt
}
dated expired 20200101000000Z 20210101000000Z && dated future 20400101000000Z 20410101000000Z &&
  openssl pkcs12 -export -nokeys -in publisher.pem -out nokey.p12 -passout file:pass.txt &&
  certificate authority '/CN=Unknown Authority' &&
  openssl req -new -newkey rsa:2048 -nodes -subj '/CN=Leaf' -keyout leaf.key -out leaf.csr 2> /dev/null &&
  openssl x509 -req -in leaf.csr -CA authority.pem -CAkey authority.key -CAcreateserial -days 2 -out leaf.pem 2> /dev/null &&
  openssl pkcs12 -export -inkey leaf.key -in leaf.pem -out leaf.p12 -passout file:pass.txt &&
  openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile authority.pem -out chain.p12 -passout file:pass.txt ||
  { echo "openssl cannot make the faulty certificates" >&2; exit 1; }
printf '%s\nsecond line\n' "$PASSWORD" > two_lines.txt
printf '%s\r\n' "$PASSWORD" > crlf.txt
printf '%s' "$PASSWORD" > no_newline.txt
# The password file's one line, with or without its line end (also a Windows one); a chain
# carried by the signature up to a root the system lacks: signed, the root named untrusted.
for case in crlf.txt:publisher.p12 no_newline.txt:publisher.p12 pass.txt:chain.p12; do
  rm -rf ok_disc
  "$QARC" media --stub stub.exe ok_disc payload --sign-pkcs12 "${case#*:}" --sign-password-file "${case%%:*}" \
    > ok.out 2> ok.err || fail "signing with $case: $(cat ok.err)"
  grep -q "certificate not trusted by this system" ok.out || fail "signing with $case: $(cat ok.out)"
done

cp signed/setup.exe signed_stub.exe
mkdir a_folder
refuse() {  # refuse NAME CODE WORDS ARGS...
  name=$1 want=$2 words=$3
  shift 3
  "$QARC" media "$@" > "$name.out" 2> "$name.err"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want: $(cat "$name.err")"
  grep -q -- "$words" "$name.err" || fail "$name: no '$words' in: $(cat "$name.err")"
  [ "$want" -eq 7 ] || [ "$(wc -l < "$name.err")" -eq 1 ] || fail "$name: not one line: $(cat "$name.err")"
  grep -q "verified" "$name.out" && fail "$name: verified"
  grep -q -e "$PASSWORD" -e "$URL_SECRET" "$name.out" "$name.err" && fail "$name: a password was shown"
  [ ! -e out_disc ] || fail "$name: out_disc was made"
  leftovers=$(find . -name '*.qtmp' -o -name '*.signed')
  [ -z "$leftovers" ] || fail "$name: left $leftovers"
}
S="--stub stub.exe out_disc payload"
URL_SECRET=Ts-5ecret-e3
P="--sign-pkcs12 publisher.p12"
refuse wrong_password    2 "publisher.p12: wrong password: the password in wrong.txt does not open it" $S $P --sign-password-file wrong.txt
refuse no_password       2 "publisher.p12: needs its password: give --sign-password-file" $S $P
refuse password_2_lines  2 "two_lines.txt: holds more than one line" $S $P --sign-password-file two_lines.txt
refuse no_key            2 "nokey.p12: holds no private key" $S --sign-pkcs12 nokey.p12 --sign-password-file pass.txt
refuse expired           2 "its certificate expired on Jan 1 00:00:00 2021 GMT" $S --sign-pkcs12 expired.p12 --sign-password-file pass.txt
refuse not_yet_valid     2 "its certificate is valid only from Jan 1 00:00:00 2040 GMT" $S --sign-pkcs12 future.p12 --sign-password-file pass.txt
refuse unknown_issuer    2 "issuer (/CN=Unknown Authority) is neither in this system's store nor carried" $S --sign-pkcs12 leaf.p12 --sign-password-file pass.txt
refuse password_folder   2 "is a folder"             $S $P --sign-password-file a_folder
refuse password_missing  2 "no such file"            $S $P --sign-password-file nowhere.txt
refuse password_device   2 "not a regular file"      $S $P --sign-password-file /dev/zero
refuse pkcs12_folder     2 "is a folder"             $S --sign-pkcs12 a_folder --sign-password-file pass.txt
refuse pkcs12_device     2 "not a regular file"      $S --sign-pkcs12 /dev/zero --sign-password-file pass.txt
refuse pkcs12_missing    2 "no such file"            $S --sign-pkcs12 nowhere.p12 --sign-password-file pass.txt
refuse pkcs12_not        2 "pass.txt: is not a PKCS#12 file" $S --sign-pkcs12 pass.txt --sign-password-file pass.txt
refuse timestamp_refused 2 "no time stamp from http://127.0.0.1:9/ (--timestamp-url): the service refused or could not be reached" $S $P --sign-password-file pass.txt --timestamp-url http://127.0.0.1:9/
refuse timestamp_scheme  7 "http:// or https://"     $S $P --sign-password-file pass.txt --timestamp-url ftp://tsa.example
# The scheme in any case; the credentials of a URL never shown, as written or decoded.
refuse timestamp_upper   2 "no time stamp from HTTP://127.0.0.1:9/" $S $P --sign-password-file pass.txt --timestamp-url HTTP://127.0.0.1:9/
refuse timestamp_secret  2 "http://\*\*\*@127.0.0.1:9/" $S $P --sign-password-file pass.txt --timestamp-url "http://me:$URL_SECRET@127.0.0.1:9/"
refuse timestamp_coded   2 "no time stamp from Https://\*\*\*@127.0.0.1:9/" $S $P --sign-password-file pass.txt --timestamp-url "Https://me%3a:%54s-5ecret-e3@127.0.0.1:9/"
refuse signed_stub       2 "signed already"          --stub signed_stub.exe out_disc payload $P --sign-password-file pass.txt
refuse command_fails     2 "exit code 3): no token"  $S --sign-command 'echo no token >&2; exit 3; {}'
refuse command_no_sign   2 "carries no signature"    $S --sign-command 'true {}'
refuse command_garbage   2 "no longer a Windows program" $S --sign-command 'printf garbage > {}'
refuse command_swaps     2 "bytes of the program itself" $S --sign-command 'cp signed_stub.exe {}'
refuse command_no_file   7 "has no {}"               $S --sign-command 'signtool sign setup.exe'
refuse command_links_out 2 "left no regular file in setup.exe's place" $S --sign-command 'osslsigncode sign -pkcs12 publisher.p12 -readpass pass.txt -in {} -out "$PWD/linked.exe" > /dev/null && rm {} && ln -s "$PWD/linked.exe" {}'
refuse command_missing   2 "exit code 127"           $S --sign-command 'no-such-signer-program {}'
refuse both_ways         7 "not both"                $S $P --sign-command 'x {}'
refuse password_alone    7 "go with --sign-pkcs12"   $S --sign-password-file pass.txt
refuse verify_signs      7 "signs nothing"           --verify signed $P
# -h and --help as an option's value are that value, not a request for help.
refuse help_as_password  2 "no such file"            $S $P --sign-password-file --help
refuse help_as_command   7 "has no {}"               $S --sign-command -h
# An option of one value given twice is refused, not the last one taken.
refuse pkcs12_twice      7 "option '--sign-pkcs12' given twice" $S $P --sign-pkcs12 other.p12 --sign-password-file pass.txt
refuse password_twice    7 "option '--sign-password-file' given twice" $S $P --sign-password-file pass.txt --sign-password-file=wrong.txt
refuse stub_twice        7 "option '--stub' given twice" $S --stub signed_stub.exe
refuse command_twice     7 "option '--sign-command' given twice" $S --sign-command 'a {}' --sign-command 'b {}'
# A time-stamping service that takes the request and never answers: the wait has its bound
# (shortened here by the test build's hook) and a message that says what happened.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1])); time.sleep(60)' silent.port &
silent=$!
i=0
while [ ! -s silent.port ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
QARC_TEST_PROGRAM_SECONDS=2 refuse timestamp_silent 2 "did not answer within 60 s" \
  $S $P --sign-password-file pass.txt --timestamp-url "http://me:$URL_SECRET@127.0.0.1:$(cat silent.port)/"
kill $silent

# A stop while the signer runs (Ctrl-C, or SIGTERM and SIGHUP, which stop the work as
# Ctrl-C does) ends the signer and what it started, and the run cleans up: exit 255.
alive() {  # alive PID: the process runs (a zombie no longer does)
  state=$(ps -o stat= -p "$1" 2> /dev/null)
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}
for sig in INT TERM HUP; do
  rm -f started signer.pids
  "$QARC" media $S --sign-command 'sleep 60 & echo $$ $! > signer.pids; touch started; wait; true {}' \
    > "stop_$sig.out" 2> "stop_$sig.err" &
  qarc=$!
  i=0
  while [ ! -e started ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
  kill -$sig $qarc
  got=0
  wait $qarc || got=$?
  [ "$got" -eq 255 ] || fail "stop by $sig while signing: exit $got: $(cat "stop_$sig.err")"
  grep -q "stopped; nothing written" "stop_$sig.err" || fail "stop by $sig: $(cat "stop_$sig.err")"
  [ ! -e out_disc ] && [ -z "$(find . -name '*.qtmp')" ] || fail "stop by $sig: files left: $(ls -a)"
  for pid in $(cat signer.pids); do
    alive "$pid" && fail "stop by $sig: the signer's process $pid still runs" && kill "$pid"
  done
done

# A signer that leaves a process behind, holding its file open to write later: that
# process ends with the signer, and the disc's setup.exe is a copy it could not reach.
rm -rf late_disc
"$QARC" media --stub stub.exe -q late_disc payload --sign-command \
  'osslsigncode sign -pkcs12 publisher.p12 -readpass pass.txt -in {} -out {}.new > /dev/null && mv {}.new {} && { exec 3>> {}; (sleep 1; printf late >&3) & }' \
  > late.out 2> late.err || fail "signer leaving a process: $(cat late.err)"
late_sum=$(cksum < late_disc/setup.exe)
sleep 2
[ "$(cksum < late_disc/setup.exe)" = "$late_sum" ] && "$QARC" media --verify late_disc > late_verify.out 2>&1 ||
  fail "signer leaving a process: setup.exe changed after the disc was verified: $(cat late_verify.out)"
rm -rf late_disc linked.exe

# The key and its password are inputs: never written over, never shipped on the disc.
cp publisher.p12 key_copy.p12 && cp pass.txt pass_copy.txt && ln -s key_copy.p12 key_link.p12
cp -r payload payload_key && cp publisher.p12 pass.txt payload_key/ && mkdir extra_key && cp pass.txt extra_key/
keys_before=$(cat key_copy.p12 pass_copy.txt | sha256sum)
refuse iso_on_key        2 "would overwrite the signing key" $S --sign-pkcs12 key_copy.p12 --sign-password-file pass.txt --iso key_copy.p12
refuse iso_on_key_link   2 "would overwrite the signing key" $S --sign-pkcs12 key_link.p12 --sign-password-file pass.txt --iso key_copy.p12
refuse iso_on_password   2 "would overwrite the key's password" $S $P --sign-password-file pass_copy.txt --iso pass_copy.txt
refuse key_in_payload    2 "would be shipped"        --stub stub.exe out_disc payload_key --sign-pkcs12 payload_key/publisher.p12 --sign-password-file pass.txt
refuse password_in_extra 2 "would be shipped"        $S $P --sign-password-file extra_key/pass.txt --extra extra_key
[ "$(cat key_copy.p12 pass_copy.txt | sha256sum)" = "$keys_before" ] || fail "the key or its password was changed"

finish "all signing tests passed"
