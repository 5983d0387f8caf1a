<html>
<head><title>%!HTMLTitle!%</title></head>
<body>
<img src="%!ImagePath!%/%!LogoImage!%">
%!if_HasBack!%
<a href="%!BackLink!%">%!DynPageName!%</a>
%!fi_HasBack!%
%!sub_Body!%
%!if_JScript!%
<script>var page = "%!DynPageName!%";</script>
%!fi_JScript!%
</body>
</html>
