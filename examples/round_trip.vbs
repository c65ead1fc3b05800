' Uploads a text file, lists the remote folder, downloads the file again and compares the two.
' Usage: cscript round_trip.vbs <host> <port> <login> <file>, with the password in SFTP_PASSWORD.
'
' This trusts whichever server answers. pinned_download.cpp shows how to accept only the one you know.
Option Explicit

Dim files, sftp, original, name, copy

' With Blocking set, a method that fails raises an ordinary error.
Sub Check(doing)
    If Err.Number <> 0 Then Fail "Could not " & doing & ": " & Err.Description
End Sub

Sub Fail(reason)
    WScript.Echo reason
    WScript.Quit 1
End Sub

Function ContentOf(path)
    Dim stream
    Set stream = files.OpenTextFile(path)
    ContentOf = stream.ReadAll
    stream.Close
End Function

If WScript.Arguments.Count <> 4 Then Fail "Usage: cscript round_trip.vbs <host> <port> <login> <file>"
Set files = CreateObject("Scripting.FileSystemObject")
original = WScript.Arguments(3)
name = files.GetFileName(original)
copy = original & ".copy"

On Error Resume Next

Set sftp = CreateObject("Tarvelin.kivSFTPCom")
Check "create the component"
sftp.Blocking = True
sftp.Login = WScript.Arguments(2)
sftp.Password = CreateObject("WScript.Shell").ExpandEnvironmentStrings("%SFTP_PASSWORD%")
sftp.Connect WScript.Arguments(0), CLng(WScript.Arguments(1))
Check "connect"
WScript.Echo "Connected to " & sftp.RemoteIdentification & ", host key " & sftp.Fingerprint

sftp.PutFile original, name
Check "upload"
WScript.Echo "Uploaded " & name

sftp.ListDir "."
Check "list the folder"
WScript.Echo sftp.ListItem

sftp.GetFile copy, name
Check "download"
WScript.Echo "Downloaded " & name
sftp.Disconnect

If ContentOf(copy) <> ContentOf(original) Then Fail "The copy differs from the original."
Check "compare the files"
WScript.Echo "The copy is identical."
