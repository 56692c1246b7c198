#!/usr/bin/python3
"""PC/SC client checks against the private pcscd of the suite, through pyscard.

Usage: clients.py CHECK [EVENTS_FIFO]. Each check prints what it saw and exits non-zero with
a one-line reason when something differs. The readers are those the suite's run configures:
"Oxlet3 T1" (with the control FIFO), "Oxlet3 T0" and "Oxlet3 Dual" in its first pcscd,
"Oxlet3 VICC T1" and "Oxlet3 VICC T0" (cards answered by vsmartcard's vicc) in its second.
"""
import sys

from smartcard.scard import (
    SCARD_ATTR_ATR_STRING, SCARD_ATTR_VENDOR_IFD_TYPE, SCARD_ATTR_VENDOR_NAME, SCARD_CTL_CODE,
    SCARD_LEAVE_CARD, SCARD_PCI_T0, SCARD_PCI_T1, SCARD_PROTOCOL_T0, SCARD_PROTOCOL_T1,
    SCARD_S_SUCCESS, SCARD_SCOPE_USER, SCARD_SHARE_SHARED, SCARD_STATE_CHANGED,
    SCARD_STATE_EMPTY, SCARD_STATE_PRESENT, SCARD_STATE_UNAVAILABLE, SCARD_STATE_UNAWARE,
    SCardConnect, SCardControl, SCardDisconnect, SCardEstablishContext, SCardGetAttrib,
    SCardGetErrorMessage, SCardGetStatusChange, SCardListReaders, SCardStatus, SCardTransmit)

SELECT_2F00 = [0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00]
SELECT_MF = [0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00]
GET_CHALLENGE_8 = [0x00, 0x84, 0x00, 0x00, 0x08]
READ_4 = [0x00, 0xB0, 0x00, 0x00, 0x04]
OK = [0x90, 0x00]


class CheckFailed(Exception):
    pass


def expect(what, got, wanted):
    if got != wanted:
        raise CheckFailed(f"{what}: got {hexed(got)}, wanted {hexed(wanted)}")
    print(f"  {what}: {hexed(got)}")


def hexed(value):
    if isinstance(value, list):
        return " ".join(f"{b:02X}" for b in value)
    return str(value)


def succeeded(what, hr):
    if hr != SCARD_S_SUCCESS:
        raise CheckFailed(f"{what}: {SCardGetErrorMessage(hr)} ({hr:#x})")


def context():
    hr, ctx = SCardEstablishContext(SCARD_SCOPE_USER)
    succeeded("SCardEstablishContext", hr)
    return ctx


def reader(ctx, prefix):
    hr, readers = SCardListReaders(ctx, [])
    succeeded("SCardListReaders", hr)
    for name in readers:
        if name.startswith(prefix):
            return name
    raise CheckFailed(f"no reader {prefix!r} in {readers}")


def connect(ctx, prefix, protocol):
    name = reader(ctx, prefix)
    hr, card, active = SCardConnect(ctx, name, SCARD_SHARE_SHARED, protocol)
    succeeded(f"SCardConnect {name}", hr)
    expect(f"{name} protocol", active, protocol)
    return card


def transmit(card, protocol, apdu):
    pci = SCARD_PCI_T0 if protocol == SCARD_PROTOCOL_T0 else SCARD_PCI_T1
    hr, answer = SCardTransmit(card, pci, apdu)
    succeeded(f"SCardTransmit {hexed(apdu)}", hr)
    return answer


def exchange(prefix, protocol):
    ctx = context()
    card = connect(ctx, prefix, protocol)
    expect("SELECT 2F00", transmit(card, protocol, SELECT_2F00), OK)
    expect("READ BINARY 4", transmit(card, protocol, READ_4), [0, 1, 2, 3] + OK)
    update = [0x00, 0xD6, 0x00, 0x00, 0x02, 0xCA, 0xFE]
    expect("UPDATE BINARY CA FE", transmit(card, protocol, update), OK)
    expect("READ BINARY 2", transmit(card, protocol, [0x00, 0xB0, 0x00, 0x00, 0x02]),
           [0xCA, 0xFE] + OK)
    long_answer = transmit(card, protocol, [0x80, 0xCE, 0x00, 0xFF, 0xFF])
    expect("TEST DATA 255 bytes", long_answer, [i % 256 for i in range(255)] + OK)
    succeeded("SCardDisconnect", SCardDisconnect(card, SCARD_LEAVE_CARD))


def vicc(prefix, protocol):
    """vicc answers at the far end: its file system has the MF but no 2F00 (a card that
    answered 90 00 to everything would pass the first select only), and its challenges are
    random."""
    ctx = context()
    card = connect(ctx, prefix, protocol)
    expect("SELECT MF", transmit(card, protocol, SELECT_MF), OK)
    expect("SELECT 2F00, which vicc's card lacks", transmit(card, protocol, SELECT_2F00),
           [0x6A, 0x82])
    challenges = []
    for _ in range(2):
        answer = transmit(card, protocol, GET_CHALLENGE_8)
        if len(answer) != 10 or answer[-2:] != OK:
            raise CheckFailed(f"GET CHALLENGE: got {hexed(answer)}, wanted 8 bytes and 90 00")
        print(f"  GET CHALLENGE: {hexed(answer)}")
        challenges.append(answer[:8])
    if challenges[0] == challenges[1]:
        raise CheckFailed(f"two challenges alike: {hexed(challenges[0])}")
    succeeded("SCardDisconnect", SCardDisconnect(card, SCARD_LEAVE_CARD))


def attributes():
    ctx = context()
    card = connect(ctx, "Oxlet3 T1", SCARD_PROTOCOL_T1)
    for what, tag, wanted in (("vendor name", SCARD_ATTR_VENDOR_NAME, list(b"Orvi")),
                              ("IFD type", SCARD_ATTR_VENDOR_IFD_TYPE, list(b"Oxlet3"))):
        hr, value = SCardGetAttrib(card, tag)
        succeeded(f"SCardGetAttrib {what}", hr)
        expect(what, value, wanted)
    hr, _, _, _, atr = SCardStatus(card)
    succeeded("SCardStatus", hr)
    hr, value = SCardGetAttrib(card, SCARD_ATTR_ATR_STRING)
    succeeded("SCardGetAttrib ATR", hr)
    expect("ATR attribute", value, atr)


def control():
    ctx = context()
    card = connect(ctx, "Oxlet3 T0", SCARD_PROTOCOL_T0)
    for function in (2048, 2049, 4095):
        hr, answer = SCardControl(card, SCARD_CTL_CODE(function), [])
        succeeded(f"SCardControl SCARD_CTL_CODE({function})", hr)
        expect(f"SCARD_CTL_CODE({function})", answer, [0x12, 0x34, 0xAB, 0xCD])
    hr, _ = SCardControl(card, SCARD_CTL_CODE(1), [])
    if hr == SCARD_S_SUCCESS:
        raise CheckFailed("SCARD_CTL_CODE(1), a standard request, was served as a vendor code")
    print(f"  SCARD_CTL_CODE(1) refused: {SCardGetErrorMessage(hr)}")


def wait_for(ctx, name, known, what, wanted_flag):
    hr, states = SCardGetStatusChange(ctx, 10000, [(name, known)])
    succeeded(f"SCardGetStatusChange for {what}", hr)
    state = states[0][1]
    if not state & wanted_flag:
        raise CheckFailed(f"{what}: reader state {state:#x} lacks {wanted_flag:#x}")
    print(f"  {what}: reader state {state:#x}")
    return state & ~SCARD_STATE_CHANGED


def play(fifo, line):
    with open(fifo, "w") as events:
        events.write(line + "\n")


def events(fifo):
    ctx = context()
    name = reader(ctx, "Oxlet3 T1")
    hr, states = SCardGetStatusChange(ctx, 0, [(name, SCARD_STATE_UNAWARE)])
    succeeded("SCardGetStatusChange now", hr)
    known = states[0][1] & ~SCARD_STATE_CHANGED
    if not known & SCARD_STATE_PRESENT:
        raise CheckFailed(f"no card at the start: state {known:#x}")
    for line, what, flag in (("remove", "removal", SCARD_STATE_EMPTY),
                             ("insert:t0", "insertion of a T=0 card", SCARD_STATE_PRESENT),
                             ("remove", "removal", SCARD_STATE_EMPTY),
                             ("insert:t1", "insertion of a T=1 card", SCARD_STATE_PRESENT)):
        play(fifo, line)
        known = wait_for(ctx, name, known, what, flag)
    hr, states = SCardGetStatusChange(ctx, 0, [(name, SCARD_STATE_UNAWARE)])
    expect("ATR after the last insertion", states[0][2][:2], [0x3B, 0x97])


def unplug(fifo):
    ctx = context()
    name = reader(ctx, "Oxlet3 T1")
    hr, states = SCardGetStatusChange(ctx, 0, [(name, SCARD_STATE_UNAWARE)])
    succeeded("SCardGetStatusChange now", hr)
    play(fifo, "unplug")
    wait_for(ctx, name, states[0][1] & ~SCARD_STATE_CHANGED, "reader unplugged",
             SCARD_STATE_UNAVAILABLE)
    hr, _, _ = SCardConnect(ctx, name, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1)
    if hr == SCARD_S_SUCCESS:
        raise CheckFailed("a connection to the unplugged reader succeeded")
    print(f"  connecting to the unplugged reader: {SCardGetErrorMessage(hr)}")


def main():
    check = sys.argv[1]
    try:
        if check == "t0":
            exchange("Oxlet3 T0", SCARD_PROTOCOL_T0)
        elif check == "t1":
            exchange("Oxlet3 T1", SCARD_PROTOCOL_T1)
        elif check == "dual-t0":
            exchange("Oxlet3 Dual", SCARD_PROTOCOL_T0)
        elif check == "vicc-t1":
            vicc("Oxlet3 VICC T1", SCARD_PROTOCOL_T1)
        elif check == "vicc-t0":
            vicc("Oxlet3 VICC T0", SCARD_PROTOCOL_T0)
        elif check == "attributes":
            attributes()
        elif check == "control":
            control()
        elif check == "events":
            events(sys.argv[2])
        elif check == "unplug":
            unplug(sys.argv[2])
        else:
            raise CheckFailed(f"unknown check {check}")
    except CheckFailed as failure:
        print(f"clients.py {check}: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
