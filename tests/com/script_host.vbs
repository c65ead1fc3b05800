' Arguments: port, login, password. Prints what a script sees; script_host_test.cpp compares it.
Option Explicit

Sub ShowError()
    WScript.Echo Err.Number & "|" & Err.Source & "|" & Err.Description
    Err.Clear
End Sub

Dim sftp, host, port, path, data, item
Set sftp = CreateObject("Tarvelin.kivSFTPCom")
On Error Resume Next

sftp.Compression = 10
ShowError
sftp.ItemSkip = True
WScript.Echo Hex(Err.Number) & "|" & InStr(Err.Description, "Compression")
Err.Clear
sftp.MakeDir "folder"
ShowError

' A script passes its variables by reference.
host = "127.0.0.1"
port = WScript.Arguments(0)
path = "file"
data = "text"
sftp.Blocking = True
sftp.Login = WScript.Arguments(1)
sftp.Password = WScript.Arguments(2)
sftp.Connect host, port
sftp.DeleteFile path
ShowError

On Error GoTo 0
WScript.Echo sftp.StateText & "|" & sftp.ErrorText(sftp.LastError)
sftp.PutData data, path
sftp.GetAttributes path
sftp.RemoteOpen path, 3
sftp.RemoteWrite data, 4, 0
WScript.Echo sftp.RemoteRead(2, 0, 100)
sftp.RemoteClose
sftp.ExtendedCmd "posix-rename@openssh.com", Array(path, "renamed")
For Each item In CreateObject("Tarvelin.SftpItems")
    WScript.Echo item.Name
Next
WScript.Echo "finished"
